// The unfilter kernels alone, per instruction set, filter type and pixel size, on
// rows of 4000 pixels: random bytes, and a smooth image (gradients with a little
// noise) filtered by the type under test. Each iteration copies the stored row
// back first, so the kernel always meets the same bytes; Copy is that copy alone.
// Strip/... times UnfilterStrip on strips of 2, 3, 4, 8 and 16 Paeth rows of 4000
// pixels against the same rows through UnfilterRow one after another (Rows/...),
// at 1, 2, 3, 4, 6 and 8 bytes per pixel; groups too short for a strip kernel run
// row by row in both. Strip/paeth-fourth/..., Strip/paeth-sub/... and
// Strip/random-types/... do the same at 1 and 2 bytes per pixel for strips of 4,
// 8 and 16 rows of mixed types, and PaethRuns/... times UnfilterStrip with only
// runs of Paeth rows in strips.
// Run with --benchmark_repetitions=5 and count the fastest run of each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kPixels = 4000;

using kernels::Set;

uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

int Predict(uint8_t type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        case 4: return Paeth(a, b, c);
        default: return 0;
    }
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
        const int a = i >= bpp ? cur[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
        stored[i] = static_cast<uint8_t>(cur[i] - Predict(type, a, prev[i], c));
    }
    return {prev, stored};
}

// The three rows lie in one block at distances that are no multiple of 4 KiB, so
// that no run meets more or less aliasing between the row and the row above.
void BM_Unfilter(benchmark::State& state, Set set, uint8_t type, uint32_t bpp, bool smooth) {
    const Rows rows = MakeRows(type, bpp, smooth);
    const kernels::Table table = kernels::TableFor(set);
    const size_t n = rows.stored.size(), stride = (n + 4095) / 4096 * 4096 + 1088;
    Bytes block(3 * stride);
    uint8_t *row = block.data(), *prev = row + stride, *stored = prev + stride;
    std::memcpy(prev, rows.prev.data(), n);
    std::memcpy(stored, rows.stored.data(), n);
    for (auto _ : state) {
        std::memcpy(row, stored, n);
        benchmark::DoNotOptimize(row);
        UnfilterRow(table, type, row, prev, n, bpp);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Copy(benchmark::State& state, uint32_t bpp) {
    Bytes a(kPixels * bpp, 1), b(kPixels * bpp);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

// How the rows of a strip are filtered: all Paeth; Paeth with every fourth row
// Sub and Average in turn; Paeth with every eighth row Sub, as the busiest passes
// of interlaced grey photographs have them; each row a random type of the five.
enum class Types { kPaeth, kPaethFourth, kPaethSub, kRandom };
const char* const kTypesNames[] = {"paeth", "paeth-fourth", "paeth-sub", "random-types"};

uint8_t TypeOfRow(Types types, size_t y, std::mt19937& rng) {
    if (types == Types::kRandom) return static_cast<uint8_t>(rng() % 5);
    if (types == Types::kPaethFourth && y % 4 == 3) return y % 8 == 3 ? 1 : 3;
    if (types == Types::kPaethSub && y % 8 == 7) return 1;
    return 4;
}

// A strip of `count` rows of one image (random bytes, or gradients with a little
// noise), each stored filtered against the one before by its type, with its row
// above.
struct Strip {
    Bytes above, stored;  // stored: count rows at stride n + 1, type byte first
};

Strip MakeStrip(uint32_t bpp, size_t count, bool smooth, Types types) {
    const size_t n = kPixels * bpp, stride = n + 1;
    std::mt19937 rng(7 + bpp);
    std::vector<Bytes> image(count + 1, Bytes(n));
    for (size_t y = 0; y <= count; ++y)
        for (size_t i = 0; i < n; ++i)
            image[y][i] = static_cast<uint8_t>(smooth ? i / bpp / 16 + (i % bpp) * 40 + y + rng() % 3 : rng());
    Strip s{image[0], Bytes(count * stride)};
    for (size_t y = 1; y <= count; ++y) {
        uint8_t* row = s.stored.data() + (y - 1) * stride;
        row[0] = TypeOfRow(types, y - 1, rng);
        const Bytes &cur = image[y], &prev = image[y - 1];
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
            row[1 + i] = static_cast<uint8_t>(cur[i] - Predict(row[0], a, prev[i], c));
        }
    }
    return s;
}

// Through UnfilterStrip, through it with Paeth runs alone in strips (the table's
// mixed strips taken out), or row by row through UnfilterRow.
enum class Way { kStrip, kPaethRuns, kRows };
const char* const kWayNames[] = {"Strip", "PaethRuns", "Rows"};

void BM_Strip(benchmark::State& state, Set set, uint32_t bpp, size_t count, bool smooth, Way way, Types types) {
    const Strip strip = MakeStrip(bpp, count, smooth, types);
    kernels::Table table = kernels::TableFor(set);
    if (way == Way::kPaethRuns)
        for (auto& fn : table.mixedStrip) fn = nullptr;
    const bool whole = way != Way::kRows;
    const size_t n = kPixels * bpp, stride = n + 1;
    Bytes rows(strip.stored.size());
    for (auto _ : state) {
        std::memcpy(rows.data(), strip.stored.data(), rows.size());
        benchmark::DoNotOptimize(rows.data());
        if (whole) {
            UnfilterStrip(table, rows.data(), stride, count, strip.above.data(), n, bpp);
        } else {
            const uint8_t* prev = strip.above.data();
            for (size_t y = 0; y < count; ++y) {
                uint8_t* row = rows.data() + y * stride;
                UnfilterRow(table, row[0], row + 1, prev, n, bpp);
                prev = row + 1;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * n));
}

const char* const kTypeNames[] = {"", "sub", "up", "average", "paeth"};

int Register() {
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        benchmark::RegisterBenchmark(("Copy/bpp" + std::to_string(bpp)).c_str(), BM_Copy, bpp);
        for (uint8_t type = 1; type <= 4; ++type)
            for (Set set : kernels::kSets) {
                if (!kernels::Supported(set)) continue;
                for (bool smooth : {false, true}) {
                    const std::string id = std::string(kTypeNames[type]) + "/bpp" + std::to_string(bpp) + "/" +
                                           kernels::SetName(set) + (smooth ? "/smooth" : "/random");
                    benchmark::RegisterBenchmark(id.c_str(), BM_Unfilter, set, type, bpp, smooth);
                }
            }
    }
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (size_t count : {2u, 3u, 4u, 8u, 16u})
            for (Set set : kernels::kSets) {
                if (!kernels::Supported(set) || set == Set::Scalar) continue;
                for (bool smooth : {false, true})
                    for (Way way : {Way::kStrip, Way::kRows}) {
                        const std::string id = std::string(kWayNames[static_cast<int>(way)]) + "/paeth/bpp" +
                                               std::to_string(bpp) + "/rows" + std::to_string(count) + "/" +
                                               kernels::SetName(set) + (smooth ? "/smooth" : "/random");
                        benchmark::RegisterBenchmark(id.c_str(), BM_Strip, set, bpp, count, smooth, way,
                                                     Types::kPaeth);
                    }
            }
    for (Types types : {Types::kPaethFourth, Types::kPaethSub, Types::kRandom})
        for (uint32_t bpp : {1u, 2u})
            for (size_t count : {4u, 8u, 16u})
                for (Set set : kernels::kSets) {
                    if (!kernels::Supported(set) || set == Set::Scalar) continue;
                    for (bool smooth : {false, true})
                        for (Way way : {Way::kStrip, Way::kPaethRuns, Way::kRows}) {
                            const std::string id = std::string(kWayNames[static_cast<int>(way)]) + "/" +
                                                   kTypesNames[static_cast<int>(types)] + "/bpp" +
                                                   std::to_string(bpp) + "/rows" + std::to_string(count) + "/" +
                                                   kernels::SetName(set) + (smooth ? "/smooth" : "/random");
                            benchmark::RegisterBenchmark(id.c_str(), BM_Strip, set, bpp, count, smooth, way, types);
                        }
                }
    return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
