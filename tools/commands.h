// The commands of pnghost; each returns the process exit code.
#pragma once

#include <string>

#include "tools/filter_driver.h"
#include "tools/options.h"

int RunDecode(const Options& options, FilterDriver& driver);
int RunInfo(const Options& options, FilterDriver& driver);
int RunTrace(const Options& options, FilterDriver& driver);
int RunFilterInfo(const Options& options, const FilterDriver& driver);

DriveSettings SettingsFrom(const Options& options);
// "pnghost: FILE: message" on stderr.
void PrintProblem(const std::string& file, const std::string& message);
