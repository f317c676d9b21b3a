// One input through the filter after pnghost's own look at the file: inputs that
// cannot be used are refused with their cause before the filter sees them, and the
// filter's verdict is told in terms of the file (not PNG, truncated). Damage that
// pnghost found changes the verdict only when the user asks (--strict).
#pragma once

#include <string>

#include "tools/file_facts.h"
#include "tools/filter_driver.h"

FileOutcome RunInput(FilterDriver& driver, InputBytes* input, const FileFacts& facts, const DriveSettings& settings,
                     const DriveHooks& hooks, bool strict);

// "pnghost: FILE: damaged: finding" on stderr, one line per finding.
void PrintDamage(const std::string& file, const std::vector<Damage>& damage);
