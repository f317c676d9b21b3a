// Pass placement forced through the table of every set the processor has, against
// rowbytes' reference byte for byte, guard bytes included: widths around the 16-byte
// blocks of each pixel size and a few merge chunks (512 to 4096 columns), spans cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/kernels/cpu.h"
#include "decode/kernels/place.h"
#include "tests/kernels/supported_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kernels::Set;
// Each test takes a kernel table as an argument instead of relying on the one the library picks,
// so narrower sets are exercised on a processor that would use a wider one. Placement and merging
// are compared with rowbytes::PlacePassPixels over the row and the guard behind it, and the gamma
// map kernels with a plain lookup. The scalar table has no placement kernels, yet it goes through
// the same placement and merge checks, which covers the code that runs without them.
constexpr size_t kGuard = 40;

std::vector<uint32_t> Widths() {
    std::vector<uint32_t> w;
    for (uint32_t i = 1; i <= 80; ++i) w.push_back(i);
    // The larger widths lie around or a few columns past multiples of 512, such as 1029 = 2 * 512
    // + 5, so a short tail follows whole chunks.
    for (uint32_t i : {511u, 512u, 513u, 1029u, 2053u, 4103u}) w.push_back(i);
    return w;
}

Bytes Random(size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

TEST(PlaceSets, ScalarTableHasNoPlacementKernels) {
    const kernels::Table table = kernels::TableFor(Set::Scalar);
    // Slot b serves pixels of b + 1 bytes, and a null entry means the set has no kernel for that
    // size.
    for (uint32_t b = 0; b < kernels::kMaxPixelBytes; ++b) {
        EXPECT_EQ(table.interleave[b], nullptr) << b + 1 << " bytes";
        EXPECT_EQ(table.copyStepTwo[b], nullptr) << b + 1 << " bytes";
    }
    EXPECT_EQ(table.mapBytes, nullptr);
}

// Each set's gamma map kernel against the table looked up byte by byte: every byte
// value at every place of a block, lengths around the blocks, and nothing written
// past what it reports done.
TEST(PlaceSets, EveryGammaMapLooksUpAsTheTable) {
    std::mt19937 rng(23);
    const Bytes map = Random(256, rng);
    for (const kernels::Table& table : SupportedTables()) {
        // A set may come without a map kernel, and the scalar one does.
        if (!table.mapBytes) continue;
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 255u, 256u, 257u, 4096u}) {
            Bytes src(n);
            // Since 7 is odd, 256 consecutive bytes take every value once, and i / 256 shifts each
            // further round by one. Over 4096 bytes each of the 16 places in a 16-byte block
            // therefore meets all 256 values.
            for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 256);
            Bytes got = Random(n + kGuard, rng);
            const Bytes before = got;
            // The kernel may stop early and returns how many bytes it mapped; the rest is left to
            // the caller's loop.
            const size_t done = table.mapBytes(got.data(), src.data(), n, map.data());
            ASSERT_LE(done, n) << kernels::SetName(table.set);
            // Fewer than 32 bytes may remain: for n = 65 at least 34 must be done, while for n =
            // 31 doing none is allowed.
            EXPECT_GT(done + 32, n) << kernels::SetName(table.set) << ": leaves whole blocks to the loop";
            for (size_t i = 0; i < done; ++i)
                ASSERT_EQ(got[i], map[src[i]]) << kernels::SetName(table.set) << " byte " << i;
            const auto rest = static_cast<long>(done);
            // The comparison starts at done, not n, so bytes the kernel leaves to the loop must be
            // untouched as well as the guard.
            EXPECT_TRUE(std::equal(got.begin() + rest, got.end(), before.begin() + rest))
                << kernels::SetName(table.set) << ": wrote past " << done << " of " << n;
        }
    }
}

// How the spans differ from a pass row's exact sizes.
struct Cut {
    const char* name;
    int64_t passDelta, outDelta;
};
// The cuts need not fall on pixel edges: four 16-bit pixels take 8 bytes, and ShortOut leaves 5,
// two pixels and a half.
constexpr Cut kCuts[] = {{"Exact", 0, 0}, {"ShortPass", -5, 0}, {"ShortOut", 0, -3}, {"BothLong", 7, 9}};

TEST(PlaceSets, EverySetPlacesPassRowsAsTheReference) {
    std::mt19937 rng(21);
    const Bytes table4 = Random(16, rng), table8 = Random(256, rng);
    for (const kernels::Table& table : SupportedTables())
        for (uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u, 48u, 64u})
            for (uint32_t p = 0; p < adam7::kPassCount; ++p)
                for (uint32_t width : Widths())
                    for (bool gamma : {false, true})
                        for (const Cut& cut : kCuts) {
                            const adam7::Pass& g = adam7::kPasses[p];
                            const int64_t exactPass =
                                static_cast<int64_t>((uint64_t{adam7::PassColumns(p, width)} * bits + 7) / 8);
                            const int64_t exactOut = static_cast<int64_t>((uint64_t{width} * bits + 7) / 8);
                            // Rows shorter than the cut become empty spans instead of wrapping to
                            // a huge size.
                            const auto passBytes = static_cast<size_t>(std::max<int64_t>(0, exactPass + cut.passDelta));
                            const auto outBytes = static_cast<size_t>(std::max<int64_t>(0, exactOut + cut.outDelta));
                            // The pass row has no guard, so a memory checker can notice a read
                            // past its end.
                            const Bytes pass = Random(passBytes, rng);
                            Bytes want = Random(outBytes + kGuard, rng);
                            // Half the rows start cleared and half keep random contents; the guard
                            // stays random in both.
                            if (rng() & 1) std::fill(want.begin(), want.begin() + outBytes, 0);
                            // The copy is taken after the clearing, so both placements start from
                            // the same bytes.
                            Bytes got = want;
                            const rowbytes::GammaMaps maps =
                                gamma ? rowbytes::GammaMaps{table4.data(), table8.data()} : rowbytes::GammaMaps{};
                            rowbytes::PlacePassPixels({want.data(), outBytes}, pass, bits, g.firstColumn,
                                                      g.columnStep, width, maps);
                            // The geometry and spans are the same as for the reference; only the
                            // table decides which kernels run.
                            PlacePassRow(table, {got.data(), outBytes}, pass, bits, g.firstColumn, g.columnStep,
                                         width, maps);
                            ASSERT_EQ(want, got) << kernels::SetName(table.set) << ": " << bits << " bits, first "
                                                 << g.firstColumn << " step " << g.columnStep << ", width " << width
                                                 << (gamma ? ", gamma, " : ", ") << cut.name;
                        }
}

TEST(PlaceSets, EverySetMergesEvenRowsAsTheReference) {
    std::mt19937 rng(22);
    for (const kernels::Table& table : SupportedTables())
        for (uint32_t bytes : {1u, 2u, 3u, 4u, 6u, 8u})
            for (uint32_t width : Widths())
                for (uint32_t row : {0u, 2u, 4u, 6u}) {
                    Bytes passRows[7];
                    const uint8_t* rows[7] = {};
                    uint32_t passBytes[7] = {};
                    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
                        passBytes[p] = adam7::PassColumns(p, width) * bytes;
                        passRows[p] = Random(passBytes[p], rng);
                        // An empty pass is given as null, as happens for pass index 1 up to width
                        // 4.
                        rows[p] = passBytes[p] ? passRows[p].data() : nullptr;
                    }
                    const size_t outBytes = size_t{width} * bytes;
                    // Unlike the placement test, the two rows start out different: the reference
                    // needs a cleared row to place into, while the merge has to overwrite whatever
                    // was there.
                    Bytes want = Random(outBytes + kGuard, rng), got = Random(outBytes, rng);
                    std::fill(want.begin(), want.begin() + outBytes, 0);
                    // The guard is copied from want, so it can differ afterwards only if one side
                    // wrote into it.
                    got.insert(got.end(), want.begin() + outBytes, want.end());
                    const adam7::RowPasses passes = adam7::PassesForRow(row);
                    for (uint32_t i = 0; i < passes.count; ++i) {
                        const adam7::Pass& g = adam7::kPasses[passes.pass[i]];
                        // The reference counts pixel size in bits and the merge in bytes, hence
                        // the factor of 8.
                        rowbytes::PlacePassPixels({want.data(), outBytes}, passRows[passes.pass[i]], bytes * 8,
                                                  g.firstColumn, g.columnStep, width, {});
                    }
                    // These rows are even, whole and of a supported pixel size, so a refusal is
                    // itself a failure.
                    ASSERT_TRUE(MergeEvenRow(table, {got.data(), outBytes}, row, rows, passBytes, bytes, width));
                    ASSERT_EQ(want, got) << kernels::SetName(table.set) << ": " << bytes << " bytes, width " << width
                                         << ", row " << row;
                }
}

}  // namespace
