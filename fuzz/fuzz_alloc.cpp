// The same decode with the n-th filter allocation refused: every path ends in a reported status, never a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "fuzz/common.h"
#include "tests/support/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFailures("fuzz_alloc", RunAllocationMode(FuzzApi(), data, size));
    return 0;
}
