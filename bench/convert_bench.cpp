// The row conversions for the host, per instruction set, on random rows of 4000
// pixels. OutOfPlace/... converts from the unfiltered row into rows of its own in one
// pass, the row left intact; InPlace/... is today's delivery: the row copied back
// first (each iteration must meet the same bytes), then converted where it lies, 16-bit
// rows with alpha in two passes (split, then cut). Copy/... is that copy alone.
// Bytes processed count the source row. Run with --benchmark_repetitions=5 and count
// the fastest run of each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/kernels/convert.h"
#include "decode/kernels/cpu.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kernels::Set;
constexpr uint32_t kPixels = 4000;

enum class Kind { Split, Cut, Widen };

struct Format {
    const char* name;
    Kind kind;
    uint32_t bitDepth, colourSamples;  // colourSamples: 1 grey, 3 RGB
    bool alpha;
};

const Format kFormats[] = {
    {"ga8", Kind::Split, 8, 1, true},     {"rgba8", Kind::Split, 8, 3, true},  {"ga16", Kind::Split, 16, 1, true},
    {"rgba16", Kind::Split, 16, 3, true}, {"grey16", Kind::Cut, 16, 1, false}, {"rgb16", Kind::Cut, 16, 3, false},
    {"palette2", Kind::Widen, 2, 1, false},
};

size_t SourceBytes(const Format& f) {
    if (f.kind == Kind::Widen) return (kPixels + 3) / 4;
    return size_t{kPixels} * (f.colourSamples + (f.alpha ? 1 : 0)) * (f.bitDepth / 8);
}

void Convert(const kernels::Table& t, const Format& f, const uint8_t* src, uint8_t* dst, uint8_t* alpha, bool inPlace) {
    const size_t n = SourceBytes(f);
    const bool rgb = f.colourSamples == 3;
    if (f.kind == Kind::Widen) {
        if (inPlace) return WidenTwoBitRow({dst, 2 * n}, n, true);  // the active set's: no table form
        return WidenTwoBitRow(t, {src, n}, n, {dst, 2 * n}, true);
    }
    if (f.kind == Kind::Cut) return KeepHighBytesRow(t, {src, n}, {dst, n}, size_t{kPixels} * f.colourSamples);
    if (f.bitDepth == 8 || inPlace) SplitAlphaRow(t, {src, n}, {dst, n}, {alpha, kPixels}, kPixels, f.bitDepth, rgb);
    if (f.bitDepth == 16 && inPlace) KeepHighBytesRow(t, {dst, n}, {dst, n}, size_t{kPixels} * f.colourSamples);
    if (f.bitDepth == 16 && !inPlace) SplitAlphaHighBytesRow(t, {src, n}, {dst, n}, {alpha, kPixels}, kPixels, rgb);
}

void BM_Convert(benchmark::State& state, Set set, const Format& f, bool inPlace) {
    const kernels::Table table = kernels::TableFor(set);
    const size_t n = SourceBytes(f);
    std::mt19937 rng(11);
    Bytes stored(n), row(2 * n + 64), alpha(kPixels);
    for (auto& v : stored) v = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        if (inPlace) std::memcpy(row.data(), stored.data(), n);
        benchmark::DoNotOptimize(row.data());
        Convert(table, f, inPlace ? row.data() : stored.data(), row.data(), alpha.data(), inPlace);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Copy(benchmark::State& state, const Format& f) {
    const size_t n = SourceBytes(f);
    Bytes a(n, 1), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Whether a set brings conversion kernels of its own over the table before it.
bool ConvertsAnew(const kernels::Table& t, const kernels::Table& before) {
    return t.splitRgba8 != before.splitRgba8 || t.splitGa8 != before.splitGa8 ||
           t.splitHighRgba16 != before.splitHighRgba16 || t.splitHighGa16 != before.splitHighGa16 ||
           t.keepHighBytes != before.keepHighBytes || t.widenTwoBit[0] != before.widenTwoBit[0] ||
           t.widenTwoBit[1] != before.widenTwoBit[1] || t.clampPalette[0] != before.clampPalette[0] ||
           t.clampPalette[1] != before.clampPalette[1] || t.clampPalette[2] != before.clampPalette[2];
}

int Register() {
    for (const Format& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("Copy/") + f.name).c_str(), BM_Copy, f);
        for (size_t i = 0; i < std::size(kernels::kSets); ++i) {
            const Set set = kernels::kSets[i];
            if (!kernels::Supported(set)) continue;
            if (i > 0 && !ConvertsAnew(kernels::TableFor(set), kernels::TableFor(kernels::kSets[i - 1]))) continue;
            for (bool inPlace : {true, false}) {
                // In place, widening has the active set's kernels only: one run, named so.
                if (inPlace && f.kind == Kind::Widen && set != Set::Scalar) continue;
                const char* setName = inPlace && f.kind == Kind::Widen ? "Active" : kernels::SetName(set);
                const std::string id = std::string(inPlace ? "InPlace/" : "OutOfPlace/") + f.name + "/" + setName;
                benchmark::RegisterBenchmark(id.c_str(), BM_Convert, set, std::cref(f), inPlace);
            }
        }
    }
    return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
