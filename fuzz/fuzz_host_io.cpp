// The same decode over a base stream that delivers short reads (and fails at a chosen byte) from the first image data on: the rows must match the whole-buffer decode.
#include <cstddef>
#include <cstdint>

#include "fuzz/common.h"
#include "tests/support/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFailures("fuzz_host_io", RunHostIoMode(FuzzApi(), data, size));
    return 0;
}
