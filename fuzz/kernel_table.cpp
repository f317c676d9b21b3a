// What the kernel reach report (scripts/fuzz-kernel-reach.sh) needs from the library
// and the driver, in the coverage build:
//   fuzz_kernel_table entries      each set's table: "SET ENTRY OFFSET", the entry's
//                                  function as an offset in this program (to be
//                                  symbolized), or "-" when the entry is empty
//   fuzz_kernel_table sets KIND    for each input path on stdin, "SET PATH": the set
//                                  whose table its decodes run; KIND is file (control
//                                  bytes at the end) or differential
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "tests/support/png_builder.h"

namespace {

void Entry(kernels::Set set, const std::string& name, const void* fn) {
    Dl_info info{};
    if (fn && dladdr(fn, &info) && info.dli_fbase)
        std::printf("%s %s 0x%zx\n", kernels::SetName(set), name.c_str(),
                    size_t(static_cast<const char*>(fn) - static_cast<const char*>(info.dli_fbase)));
    else
        std::printf("%s %s -\n", kernels::SetName(set), name.c_str());
}

template <class Fn>
const void* Address(Fn fn) {
    return reinterpret_cast<const void*>(fn);
}

void Entries() {
    // Pixel sizes a PNG has: 1 (and fewer bits), 2, 3, 4, 6 and 8 bytes.
    const int sizes[] = {1, 2, 3, 4, 6, 8};
    const char* kinds[] = {"Sub", "Up", "Average", "Paeth", "AverageFirstRow"};
    for (kernels::Set set : kernels::kSets) {
        if (!kernels::Supported(set)) continue;
        const kernels::Table t = kernels::TableFor(set);
        for (int k = 0; k < kernels::kUnfilterKinds; ++k)
            for (int b : sizes) Entry(set, std::string("unfilter.") + kinds[k] + "." + std::to_string(b), Address(t.unfilter[k][b - 1]));
        for (int b : sizes) Entry(set, "paethStrip." + std::to_string(b), Address(t.paethStrip[b - 1]));
        for (int b : sizes) Entry(set, "mixedStrip." + std::to_string(b), Address(t.mixedStrip[b - 1]));
        Entry(set, "splitRgba8", Address(t.splitRgba8));
        Entry(set, "splitGa8", Address(t.splitGa8));
        Entry(set, "splitHighRgba16", Address(t.splitHighRgba16));
        Entry(set, "splitHighGa16", Address(t.splitHighGa16));
        Entry(set, "keepHighBytes", Address(t.keepHighBytes));
        Entry(set, "widenTwoBit.grey", Address(t.widenTwoBit[0]));
        Entry(set, "widenTwoBit.palette", Address(t.widenTwoBit[1]));
        const int depths[] = {2, 4, 8};
        for (int i = 0; i < 3; ++i) Entry(set, "clampPalette." + std::to_string(depths[i]), Address(t.clampPalette[i]));
        for (int b : sizes) Entry(set, "interleave." + std::to_string(b), Address(t.interleave[b - 1]));
        for (int b : sizes) Entry(set, "copyStepTwo." + std::to_string(b), Address(t.copyStepTwo[b - 1]));
        Entry(set, "mapBytes", Address(t.mapBytes));
    }
}

int Sets(const std::string& kind) {
    if (kind != "file" && kind != "differential") return 2;
    for (std::string path; std::getline(std::cin, path);) {
        const Bytes input = ReadFileBytes(path);
        KernelChoice choice;
        if (kind == "file") {
            std::vector<uint8_t> file;
            choice = ParseFuzzInput(input.data(), input.size(), &file).decode.kernels;
        } else {
            choice = DifferentialKernelChoice(input.data(), input.size());
        }
        std::printf("%s %s\n", kernels::SetName(SetOfRun(choice)), path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "entries") == 0) {
        Entries();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "sets") == 0 && Sets(argv[2]) == 0) return 0;
    std::fprintf(stderr, "usage: %s entries | sets file|differential < PATHS\n", argv[0]);
    return 2;
}
