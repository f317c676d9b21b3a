// The commands of pnghost: their table, and the work of each, which returns the
// process exit code.
#pragma once

#include <span>
#include <string>

#include "tools/filter_driver.h"
#include "tools/options.h"

// Every command, in the order --help lists them.
std::span<const CommandSpec> Commands();

bool CheckDecode(const Options& options, std::string* error);
int RunDecode(const Options& options, FilterDriver& driver);
int RunInfo(const Options& options, FilterDriver& driver);
int RunTrace(const Options& options, FilterDriver& driver);
int RunFilterInfo(const Options& options, FilterDriver& driver);

DriveSettings SettingsFrom(const Options& options);
// "pnghost: FILE: message" on stderr; nothing for an empty message (a file decoded
// with damage, whose findings have lines of their own).
void PrintProblem(const std::string& file, const std::string& message);
