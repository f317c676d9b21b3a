// Reversing the row filters, on byte spans.
#include <gtest/gtest.h>

#include <random>

#include "decode/kernels/unfilter.h"
#include "tests/kernels/paeth_oracle.h"
#include "tests/support/png_builder.h"

namespace {

TEST(PaethPredictor, OrderTableAgreesWithTheFormulaOnEveryTriple) {
    uint64_t mismatches = 0;
    for (int left = 0; left < 256; ++left)
        for (int up = 0; up < 256; ++up)
            for (int corner = 0; corner < 256; ++corner)
                if (rowbytes::PaethPredictor(left, up, corner) != PaethByFormula(left, up, corner)) {
                    // Only the first five mismatches are printed, though all are counted, since a
                    // broken predictor could otherwise log up to 2^24 lines.
                    if (mismatches++ < 5) ADD_FAILURE() << left << " " << up << " " << corner;
                }
    EXPECT_EQ(mismatches, 0u);
}

// Works in place: data goes in as stored bytes and comes out as pixels, and prev must already be
// reconstructed. An empty prev stands for the first row, which has no row above. Types outside 1
// to 4 leave data as it is, which is also right for type 0.
void Unfilter(uint8_t type, Bytes& data, const Bytes& prev, size_t pixelBytes) {
    std::span<uint8_t> d(data);
    std::span<const uint8_t> p(prev);
    switch (type) {
        case 1: rowbytes::UnfilterSub(d, pixelBytes); break;
        case 2: rowbytes::UnfilterUp(d, p); break;
        case 3: rowbytes::UnfilterAverage(d, p, pixelBytes); break;
        case 4: rowbytes::UnfilterPaeth(d, p, pixelBytes); break;
        default: break;
    }
}

struct UnfilterCase {
    const char* name;
    uint8_t type;
    size_t pixelBytes;
    Bytes prev;  // empty: first row
    Bytes stored;
    Bytes reconstructed;
};

class UnfilterCases : public ::testing::TestWithParam<UnfilterCase> {};

TEST_P(UnfilterCases, Reconstruct) {
    const UnfilterCase& c = GetParam();
    // The kernels overwrite their input and the parameter is const, so a copy is unfiltered.
    Bytes data = c.stored;
    Unfilter(c.type, data, c.prev, c.pixelBytes);
    EXPECT_EQ(data, c.reconstructed);
}

// Sums wrap at 256: in the first case 0x01 + 0x81 is 0x82, then 0xFF + 0x82 leaves 0x81. The
// average is formed before wrapping: left 255 and up 255 must give 255, where an eight-bit sum
// would give 127. With a previous row of one byte only the first byte is worked on, so {1, 1}
// becomes {2, 1}.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnfilterCases,
    ::testing::Values(
        UnfilterCase{"SubAddsWholeByteToTheLeft", 1, 1, {}, {0x81, 0x01, 0xFF}, {0x81, 0x82, 0x81}},
        UnfilterCase{"SubKeepsFirstPixel", 1, 3, {}, {1, 2, 3, 10, 10, 10}, {1, 2, 3, 11, 12, 13}},
        UnfilterCase{"UpFirstRowAsStored", 2, 1, {}, {5, 6, 7}, {5, 6, 7}},
        UnfilterCase{"UpAddsAboveModulo256", 2, 1, {200, 1, 0}, {100, 1, 0}, {44, 2, 0}},
        UnfilterCase{"AverageFirstRowHalfLeftOnly", 3, 1, {}, {10, 20}, {10, 25}},
        UnfilterCase{"AverageLeadingBytesHalfUp", 3, 2, {9, 9, 0, 0}, {1, 1, 0, 0}, {5, 5, 2, 2}},
        UnfilterCase{"AverageSumInNineBits", 3, 1, {0, 255}, {255, 0}, {255, 255}},
        UnfilterCase{"PaethFirstRowAddsLeft", 4, 1, {}, {10, 5, 5}, {10, 15, 20}},
        UnfilterCase{"PaethLeadingBytesAddUp", 4, 1, {7, 0}, {1, 0}, {8, 0}},
        // left 10, up 20, corner 10 -> up; left 20, up 10, corner 10 -> left.
        UnfilterCase{"PaethPicksUp", 4, 1, {10, 20}, {10, 1}, {20, 21}},
        UnfilterCase{"PaethPicksLeft", 4, 1, {10, 10}, {10, 1}, {20, 21}},
        UnfilterCase{"PaethTieGoesLeft", 4, 1, {0, 30}, {30, 0}, {30, 30}},
        UnfilterCase{"ShortPreviousRowLimitsTheWork", 4, 1, {1}, {1, 1}, {2, 1}}),
    [](const auto& info) { return info.param.name; });

// Every filter an encoder writes is reversed exactly, for every pixel distance.
TEST(Unfilter, ReversesEncoderOutputForEveryTypeAndDistance) {
    std::mt19937 rng(7);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (uint8_t type = 0; type <= 4; ++type) {
            std::vector<Bytes> rows(4, Bytes(bpp * 5 + (bpp == 1 ? 3 : 0)));
            for (Bytes& r : rows)
                for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
            Bytes stored = FilterRows(rows, bpp, type);
            // A filter type byte leads each stored row, hence the + 1 here and the byte skipped in
            // the copy below.
            const size_t stride = rows[0].size() + 1;
            Bytes prev;
            for (size_t y = 0; y < rows.size(); ++y) {
                Bytes data(stored.begin() + y * stride + 1, stored.begin() + (y + 1) * stride);
                Unfilter(type, data, prev, bpp);
                EXPECT_EQ(data, rows[y]) << "bpp " << bpp << " type " << int(type) << " row " << y;
                // The next row is predicted from reconstructed bytes, not from stored ones; prev
                // is empty only for row 0.
                prev = data;
            }
        }
    }
}

}  // namespace
