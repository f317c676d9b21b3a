// Open, section, every row with a varying rows-per-call, close twice, free: one reading, the cheap invariants only, for speed.
#include <cstddef>
#include <cstdint>

#include "fuzz/common.h"
#include "tests/support/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFailures("fuzz_decode_lean", RunLeanMode(FuzzApi(), data, size));
    return 0;
}
