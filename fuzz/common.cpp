#include "fuzz/common.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/static_api.h"

// Requests beyond the cap come back null, as from a host short of memory, so a header
// that asks for gigabytes tests the filter's handling of a refused allocation instead
// of exhausting the fuzzer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=24:detect_leaks=1:"
           "detect_stack_use_after_return=1:strict_string_checks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const FilterApi& FuzzApi() {
    static const FilterApi api = StaticFilterApi();
    return api;
}

void AbortOnFailures(const char* target, const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    for (const auto& f : failures) std::fprintf(stderr, "%s: INVARIANT BROKEN: %s\n", target, f.c_str());
    std::fflush(stderr);
    // A coverage replay must get through the whole corpus, findings and all.
    static const bool keepGoing = std::getenv("FUZZ_KEEP_GOING") != nullptr;
    if (!keepGoing) std::abort();
}

KernelChoice DifferentialKernelChoice(const uint8_t* data, size_t size) {
    return KernelChoiceFrom(size > kDifferentialKernelByte ? data[kDifferentialKernelByte] : 0);
}
