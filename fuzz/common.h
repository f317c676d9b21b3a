// What every fuzz target shares: the statically linked filter as a host holds it, and
// the one way a broken invariant ends a run.
#pragma once

#include <string>
#include <vector>

#include "host/filter_api.h"
#include "tests/support/fuzz_driver.h"

const FilterApi& FuzzApi();
// Prints every failure and aborts when there is one, so libFuzzer keeps the input.
void AbortOnFailures(const char* target, const std::vector<std::string>& failures);

// fuzz_differential's kernel choice (KernelChoiceFrom): the eighth byte of its input,
// after the seven of the image's and the host's choices; 0 past the end.
constexpr size_t kDifferentialKernelByte = 7;
KernelChoice DifferentialKernelChoice(const uint8_t* data, size_t size);
