// One input through the filter after pnghost's own look at the file: inputs that
// cannot be used are refused with their cause before the filter sees them, the
// image data's damage is found in the decode's own inflate, and the filter's verdict
// is told in terms of the file (not PNG, truncated, damaged).
#pragma once

#include <string>

#include "tools/file_facts.h"
#include "tools/filter_driver.h"

// A file decoded with damage found exits 4, as one whose resume check failed: the
// rows came, but are not to be trusted. With `strict` it is not decoded (exit 1).
// The image data's findings join `facts->damage`.
FileOutcome RunInput(FilterDriver& driver, const InputBytes& input, FileFacts* facts, const DriveSettings& settings,
                     const DriveHooks& hooks, bool strict);

// "pnghost: FILE: damaged: finding" on stderr, one line per finding.
void PrintDamage(const std::string& file, const std::vector<Damage>& damage);
