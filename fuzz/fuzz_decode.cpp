// Open, section, every row with a varying rows-per-call, one call saved and read again, close twice, free.
#include <cstddef>
#include <cstdint>

#include "fuzz/common.h"
#include "tests/support/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFailures("fuzz_decode", RunDecodeMode(FuzzApi(), data, size));
    return 0;
}
