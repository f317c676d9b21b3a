// The specialised pass placement against rowbytes' reference, byte for byte, guard
// bytes included: every pass, every pixel size, widths 1 to 40, random rows, with
// and without gamma, and spans cut short on either side.
#include "decode/kernels/place.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Both placements start from identical copies of one output buffer, and the whole buffers are
// compared, so a stray write by one of them into the guard fails as surely as a wrong pixel.
// MergeEvenRow is held to a cleared row into which the reference places each pass of that row in
// turn. The generators have fixed seeds, so a failing combination comes back on the next run as
// long as the order of the random draws is unchanged.
constexpr size_t kGuard = 16;

struct Cut {
    const char* name;
    int64_t passDelta;  // bytes added to (or taken from) the pass row's exact size
    int64_t outDelta;
};
// A short span can end inside a pixel: at 24 bits one byte less leaves two bytes of the last one.
// Both sides must then stop at the same place.
constexpr Cut kCuts[] = {{"exact", 0, 0}, {"short pass", -1, 0}, {"short out", 0, -1}, {"both long", 3, 5}};

TEST(PlaceRows, MatchesReference) {
    std::mt19937 rng(11);
    Bytes table4(16), table8(256);
    for (auto& v : table4) v = static_cast<uint8_t>(rng());  // high bits set too: the maps keep 4 bits
    for (auto& v : table8) v = static_cast<uint8_t>(rng());
    for (uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u, 48u, 64u})
        for (int p = 0; p < 7; ++p)
            for (uint32_t width = 1; width <= 40; ++width)
                for (bool gamma : {false, true})
                    for (const Cut& cut : kCuts) {
                        const adam7::Pass& g = adam7::kPasses[p];
                        // This is 0 for narrow images: pass index 1 starts at column 4, so widths
                        // 1 to 4 give it no pixels.
                        const uint64_t pixels = adam7::PassColumns(p, width);
                        // The sum is signed and held at 0 because an empty pass row with a delta
                        // of -1 would otherwise wrap to a huge size.
                        const int64_t passBytes = std::max<int64_t>(0, static_cast<int64_t>((pixels * bits + 7) / 8) + cut.passDelta);
                        const int64_t outBytes = std::max<int64_t>(0, static_cast<int64_t>((uint64_t{width} * bits + 7) / 8) + cut.outDelta);
                        Bytes pass(static_cast<size_t>(passBytes) + kGuard), out(static_cast<size_t>(outBytes) + kGuard);
                        // The bytes past the span are random too, so a pixel read from beyond the
                        // pass row would most likely show up in the output.
                        for (auto& v : pass) v = static_cast<uint8_t>(rng());
                        // Zero now and then, as the assembly clears; random otherwise, which
                        // the ORed sub-byte placement must treat alike.
                        for (auto& v : out) v = (rng() & 1) ? 0 : static_cast<uint8_t>(rng());
                        // Left as constructed, the maps mean no gamma.
                        rowbytes::GammaMaps maps;
                        if (gamma) maps = {table4.data(), table8.data()};
                        // Sub-byte pixels are ORed into what is already there, so the two outputs
                        // must begin with the same contents.
                        Bytes a = out, b = out;
                        // The spans leave out the guard, though it lies in the same allocation
                        // right behind them.
                        rowbytes::PlacePassPixels({a.data(), size_t(outBytes)}, {pass.data(), size_t(passBytes)}, bits,
                                                  g.firstColumn, g.columnStep, width, maps);
                        PlacePassRow({b.data(), size_t(outBytes)}, {pass.data(), size_t(passBytes)}, bits, g.firstColumn,
                                     g.columnStep, width, maps);
                        ASSERT_EQ(a, b) << bits << " bits, pass " << p << ", width " << width << (gamma ? ", gamma" : "")
                                        << ", " << cut.name;
                    }
}

// Rows wider than the gamma pass's stack chunk, so chunk seams are covered.
TEST(PlaceRows, WideRowsWithGammaMatchReference) {
    std::mt19937 rng(12);
    Bytes table4(16), table8(256);
    for (auto& v : table4) v = static_cast<uint8_t>(rng() & 15);
    for (auto& v : table8) v = static_cast<uint8_t>(rng());
    for (uint32_t bits : {4u, 8u, 24u, 64u})
        for (uint32_t width : {9000u, 16389u})
            for (int p : {5, 6}) {
                const adam7::Pass& g = adam7::kPasses[p];
                // The pass row is sized for the full output width. Pass index 6 uses it whole;
                // index 5 takes every second column and needs only half, so its span is longer
                // than its pixels.
                Bytes pass((uint64_t{width} * bits + 7) / 8), out(pass.size() + kGuard, 0);
                for (auto& v : pass) v = static_cast<uint8_t>(rng());
                Bytes a = out, b = out;
                const size_t outBytes = out.size() - kGuard;
                rowbytes::PlacePassPixels({a.data(), outBytes}, pass, bits, g.firstColumn, g.columnStep, width,
                                          {table4.data(), table8.data()});
                PlacePassRow({b.data(), outBytes}, pass, bits, g.firstColumn, g.columnStep, width,
                             {table4.data(), table8.data()});
                ASSERT_EQ(a, b) << bits << " bits, pass " << p << ", width " << width;
            }
}

// Steps and first columns no pass has still give the reference's bytes.
TEST(PlaceRows, OtherGeometriesMatchReference) {
    std::mt19937 rng(13);
    // 40 bits, five bytes, is not a PNG pixel size, so this also covers sizes outside the usual
    // ones.
    for (uint32_t bits : {1u, 2u, 4u, 8u, 40u})
        for (auto [first, step] : {std::pair{3u, 2u}, {0u, 3u}, {9u, 8u}, {0u, 16u}}) {
            // The 64 bytes are fixed while the width is 100, so the spans set the limit for larger
            // pixels: at 8 bits the output ends after column 63, and at 40 bits it holds 12 whole
            // pixels and 4 spare bytes.
            Bytes pass(64), out(64 + kGuard, 0);
            for (auto& v : pass) v = static_cast<uint8_t>(rng());
            Bytes a = out, b = out;
            rowbytes::PlacePassPixels({a.data(), 64}, pass, bits, first, step, 100, {});
            PlacePassRow({b.data(), 64}, pass, bits, first, step, 100, {});
            ASSERT_EQ(a, b) << bits << " bits, first " << first << ", step " << step;
        }
}

// An even output row merged straight from its pass rows equals the cleared row
// with each pass placed by the reference; chunk edges (512 columns) included.
TEST(MergeEvenRow, MatchesPlacingEachPass) {
    std::mt19937 rng(17);
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (uint32_t w : {511u, 512u, 513u, 1029u, 2053u}) widths.push_back(w);
    for (uint32_t bytes : {1u, 2u, 3u, 4u, 6u, 8u})
        for (uint32_t width : widths)
            for (uint32_t row : {0u, 2u, 4u, 6u, 8u}) {
                Bytes passRows[7];
                const uint8_t* rows[7] = {};
                uint32_t passBytes[7] = {};
                for (int p = 0; p < 7; ++p) {
                    const uint32_t pixels = adam7::PassColumns(p, width);
                    passBytes[p] = pixels * bytes;
                    passRows[p].resize(passBytes[p]);
                    for (auto& v : passRows[p]) v = static_cast<uint8_t>(rng());
                    // A pass without pixels at this width hands over a null row, which the merge
                    // has to accept.
                    rows[p] = pixels ? passRows[p].data() : nullptr;
                }
                const size_t outBytes = size_t{width} * bytes;
                // The row area of got starts as 0x5A, not zero, because the merge must write every
                // byte itself; a skipped column would keep 0x5A. Only the guards start out equal.
                Bytes want(outBytes + kGuard, 0), got(outBytes + kGuard, 0x5A);
                std::fill(got.begin() + outBytes, got.end(), 0);
                // The passes of an even row share out its columns without overlap. Row 0 takes
                // indices 0, 1, 3 and 5, row 2 takes 4 and 5, row 4 takes 2, 3 and 5, and row 8
                // repeats row 0.
                const adam7::RowPasses passes = adam7::PassesForRow(row);
                for (uint32_t i = 0; i < passes.count; ++i) {
                    const int p = passes.pass[i];
                    const adam7::Pass& g = adam7::kPasses[p];
                    rowbytes::PlacePassPixels({want.data(), outBytes}, passRows[p], bytes * 8, g.firstColumn, g.columnStep,
                                              width, {});
                }
                ASSERT_TRUE(MergeEvenRow({got.data(), outBytes}, row, rows, passBytes, bytes, width));
                ASSERT_EQ(want, got) << bytes << " bytes, width " << width << ", row " << row;
            }
}

TEST(MergeEvenRow, RefusesRowsItCannotWriteWhole) {
    Bytes passRows[7];
    const uint8_t* rows[7];
    uint32_t passBytes[7];
    auto reset = [&] {
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            // At one byte per pixel the column count is also the byte count: 2, 2, 4, 4, 8, 8 and
            // 16 for width 16.
            passBytes[p] = adam7::PassColumns(p, 16);
            passRows[p].assign(passBytes[p], 1);
            rows[p] = passRows[p].data();
        }
    };
    Bytes out(16, 0xEE);
    reset();
    EXPECT_FALSE(MergeEvenRow(out, 1, rows, passBytes, 1, 16)) << "odd row";
    EXPECT_FALSE(MergeEvenRow({out.data(), 15}, 0, rows, passBytes, 1, 16)) << "row of the wrong size";
    EXPECT_FALSE(MergeEvenRow(out, 0, rows, passBytes, 5, 16)) << "pixel size";
    // Row 0 needs pass index 3 for columns 2, 6, 10 and 14, so its absence cannot be ignored.
    rows[3] = nullptr;
    EXPECT_FALSE(MergeEvenRow(out, 0, rows, passBytes, 1, 16)) << "missing pass row";
    reset();
    // Index 5 supplies the eight odd columns of row 2 and now has only seven bytes.
    passBytes[5] -= 1;
    EXPECT_FALSE(MergeEvenRow(out, 2, rows, passBytes, 1, 16)) << "short pass row";
    // A refusal must come before the first write, so that the caller still has its row as it was.
    EXPECT_EQ(out, Bytes(16, 0xEE));
    reset();
    rows[6] = nullptr;  // pass 7 has no pixels on even rows
    EXPECT_TRUE(MergeEvenRow(out, 4, rows, passBytes, 1, 16));
}

}  // namespace
