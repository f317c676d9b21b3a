// What every fuzz target shares: the statically linked filter as a host holds it, and
// the one way a broken invariant ends a run.
#pragma once

#include <string>
#include <vector>

#include "host/filter_api.h"

const FilterApi& FuzzApi();
// Prints every failure and aborts when there is one, so libFuzzer keeps the input.
void AbortOnFailures(const char* target, const std::vector<std::string>& failures);
