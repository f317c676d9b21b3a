// The unfilter kernels alone, per instruction set, filter type and pixel size, on
// rows of 4000 pixels: random bytes, and a smooth image (gradients with a little
// noise) filtered by the type under test. Each iteration copies the stored row
// back first, so the kernel always meets the same bytes; Copy is that copy alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/unfilter_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kPixels = 4000;

enum class Kernels { Scalar, Sse2, Avx2 };

bool Run(Kernels k, uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp) {
    switch (k) {
        case Kernels::Scalar: UnfilterRowScalar(type, row, prev, static_cast<uint32_t>(n), bpp, false); return true;
        case Kernels::Sse2: UnfilterRowVector(type, row, prev, static_cast<uint32_t>(n), bpp, false); return true;
        case Kernels::Avx2: return UnfilterRowWide(type, row, prev, static_cast<uint32_t>(n), bpp, false);
    }
    return false;
}

uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The row above and the stored row whose reconstruction is `cur`.
struct Rows {
    Bytes prev, stored;
};

Rows MakeRows(uint8_t type, uint32_t bpp, bool smooth) {
    const size_t n = kPixels * bpp;
    std::mt19937 rng(42 + bpp * 8 + type);
    Bytes prev(n), cur(n);
    for (size_t i = 0; i < n; ++i) {
        if (smooth) {
            const size_t x = i / bpp, c = i % bpp;
            prev[i] = static_cast<uint8_t>(x / 16 + c * 40 + rng() % 3);
            cur[i] = static_cast<uint8_t>(x / 16 + c * 40 + 1 + rng() % 3);
        } else {
            prev[i] = static_cast<uint8_t>(rng());
            cur[i] = static_cast<uint8_t>(rng());
        }
    }
    Bytes stored(n);
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int pred = 0;
        switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = Paeth(a, b, c); break;
        }
        stored[i] = static_cast<uint8_t>(cur[i] - pred);
    }
    return {prev, stored};
}

void BM_Unfilter(benchmark::State& state, Kernels k, uint8_t type, uint32_t bpp, bool smooth) {
    const Rows rows = MakeRows(type, bpp, smooth);
    Bytes row = rows.stored;
    if (!Run(k, type, row.data(), rows.prev.data(), row.size(), bpp)) {
        state.SkipWithError("instruction set missing");
        return;
    }
    for (auto _ : state) {
        std::memcpy(row.data(), rows.stored.data(), row.size());
        benchmark::DoNotOptimize(row.data());
        Run(k, type, row.data(), rows.prev.data(), row.size(), bpp);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * row.size()));
}

void BM_Copy(benchmark::State& state, uint32_t bpp) {
    Bytes a(kPixels * bpp, 1), b(kPixels * bpp);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

const char* const kTypeNames[] = {"", "sub", "up", "average", "paeth"};

int Register() {
    const std::pair<Kernels, const char*> sets[] = {
        {Kernels::Scalar, "scalar"}, {Kernels::Sse2, "sse2"}, {Kernels::Avx2, "avx2"}};
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        benchmark::RegisterBenchmark(("Copy/bpp" + std::to_string(bpp)).c_str(), BM_Copy, bpp);
        for (uint8_t type = 1; type <= 4; ++type)
            for (const auto& [k, name] : sets)
                for (bool smooth : {false, true}) {
                    const std::string id = std::string(kTypeNames[type]) + "/bpp" + std::to_string(bpp) + "/" + name +
                                           (smooth ? "/smooth" : "/random");
                    benchmark::RegisterBenchmark(id.c_str(), BM_Unfilter, k, type, bpp, smooth);
                }
    }
    return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
