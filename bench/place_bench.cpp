// The even-row merge of interlaced images (MergeEvenRow) per instruction set and
// pixel size: the four even row classes of an 8-row block (rows 0, 2, 4 and 6) of
// 4000 pixels, from pass rows in cache. Gamma: the eight rows of a block placed pass
// by pass through a gamma table (PlacePassRow), as interlaced images with gAMA are.
// Bytes processed count the output rows.
// Run with --benchmark_repetitions=5 and count the fastest run of each.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "decode/adam7.h"
#include "decode/kernels/cpu.h"
#include "decode/kernels/place.h"

namespace {

using kernels::Set;
constexpr uint32_t kPixels = 4000;

void BM_Merge(benchmark::State& state, Set set, uint32_t bytes) {
    const kernels::Table table = kernels::TableFor(set);
    std::mt19937 rng(5);
    std::vector<uint8_t> passRows[adam7::kPassCount];
    const uint8_t* rows[adam7::kPassCount] = {};
    uint32_t passBytes[adam7::kPassCount] = {};
    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
        passBytes[p] = adam7::PassColumns(p, kPixels) * bytes;
        passRows[p].resize(passBytes[p]);
        for (auto& v : passRows[p]) v = static_cast<uint8_t>(rng());
        rows[p] = passRows[p].data();
    }
    std::vector<uint8_t> out(size_t{kPixels} * bytes);
    for (auto _ : state) {
        for (uint32_t row : {0u, 2u, 4u, 6u})
            if (!MergeEvenRow(table, out, row, rows, passBytes, bytes, kPixels)) state.SkipWithError("not merged");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * out.size()));
}

void BM_Gamma(benchmark::State& state, Set set, uint32_t bytes) {
    const kernels::Table table = kernels::TableFor(set);
    std::mt19937 rng(6);
    std::vector<uint8_t> passRows[adam7::kPassCount], map(256);
    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
        passRows[p].resize(adam7::PassColumns(p, kPixels) * bytes);
        for (auto& v : passRows[p]) v = static_cast<uint8_t>(rng());
    }
    for (auto& v : map) v = static_cast<uint8_t>(rng());
    const rowbytes::GammaMaps gamma{nullptr, map.data()};
    std::vector<uint8_t> out(size_t{kPixels} * bytes);
    for (auto _ : state) {
        for (uint32_t row = 0; row < 8; ++row) {
            const adam7::RowPasses passes = adam7::PassesForRow(row);
            for (uint32_t i = 0; i < passes.count; ++i) {
                const adam7::Pass& g = adam7::kPasses[passes.pass[i]];
                PlacePassRow(table, out, passRows[passes.pass[i]], bytes * 8, g.firstColumn, g.columnStep, kPixels,
                             gamma);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 8 * out.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (Set set : kernels::kSets) {
        if (!kernels::Supported(set)) continue;
        for (uint32_t bytes : {1u, 2u, 3u, 4u, 6u, 8u})
            benchmark::RegisterBenchmark(
                ("Merge/" + std::string(kernels::SetName(set)) + "/" + std::to_string(bytes)).c_str(),
                [set, bytes](benchmark::State& s) { BM_Merge(s, set, bytes); });
        for (uint32_t bytes : {1u, 3u, 4u, 8u})
            benchmark::RegisterBenchmark(
                ("Gamma/" + std::string(kernels::SetName(set)) + "/" + std::to_string(bytes)).c_str(),
                [set, bytes](benchmark::State& s) { BM_Gamma(s, set, bytes); });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
