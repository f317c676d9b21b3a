// Placing the pixels of a pass row into an output row.
#include <gtest/gtest.h>

#include <numeric>

#include "decode/kernels/place.h"
#include "tests/support/png_builder.h"

namespace {

using rowbytes::GammaMaps;
using rowbytes::PlacePassPixels;

// Small rows worked out by hand pin down where PlacePassPixels puts each pixel: pixel i of the
// pass row goes to column first + i * step, with the leftmost pixel in a byte's high bits. Outputs
// start at zero because sub-byte pixels are ORed in, which lets several passes build up one byte.
TEST(PlacePassPixels, OneBitWidthFiveRowZeroFromFourPasses) {
    // Pass 0 gives column 0, pass 1 column 4, pass 3 column 2, pass 5 columns 1 and 3.
    Bytes out(1, 0);
    PlacePassPixels(out, Bytes{0x80}, 1, 0, 8, 5, {});
    PlacePassPixels(out, Bytes{0x80}, 1, 4, 8, 5, {});
    PlacePassPixels(out, Bytes{0x00}, 1, 2, 4, 5, {});
    PlacePassPixels(out, Bytes{0xC0}, 1, 1, 2, 5, {});
    // The passes add 0x80, 0x08, nothing and 0x50, which together give 0xD8.
    EXPECT_EQ(out, Bytes{0xD8});  // columns 0, 1, 3, 4 set
}

struct PlaceCase {
    const char* name;
    uint32_t bits, first, step, width;
    Bytes pass, out;
};

class PlaceCases : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceCases, PutPixelsAtTheirColumns) {
    const PlaceCase& c = GetParam();
    // The expected row's length is also the span's length, which is how a case asks for an output
    // row shorter than its width.
    Bytes out(c.out.size(), 0);
    PlacePassPixels(out, c.pass, c.bits, c.first, c.step, c.width, {});
    EXPECT_EQ(out, c.out);
}

// TwoBit spreads the values 3, 2, 1, 0 over columns 1, 3, 5 and 7. ThreeBytes fills columns 2 and
// 6, at byte offsets 6 and 18. The last two cases end early without an error when either span runs
// out.
INSTANTIATE_TEST_SUITE_P(
    PixelSizes, PlaceCases,
    ::testing::Values(PlaceCase{"TwoBit", 2, 1, 2, 8, {0b11100100}, {0b00110010, 0b00010000}},
                      PlaceCase{"FourBit", 4, 0, 2, 4, {0xAB}, {0xA0, 0xB0}},
                      PlaceCase{"FourBitOddColumns", 4, 1, 2, 4, {0xAB}, {0x0A, 0x0B}},
                      PlaceCase{"ThreeBytes", 24, 2, 4, 7, {1, 2, 3, 4, 5, 6},
                                {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6}},
                      PlaceCase{"FirstColumnBeyondWidth", 8, 4, 8, 4, {9}, {0, 0, 0, 0}},
                      PlaceCase{"StopsAtShortPassRow", 8, 0, 1, 4, {1, 2}, {1, 2, 0, 0}},
                      PlaceCase{"StopsAtShortOutputRow", 16, 0, 1, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}}),
    [](const auto& info) { return info.param.name; });

TEST(PlacePassPixels, GammaMapsEveryByteOfWidePixelsAndFourBitValues) {
    uint8_t table8[256], table4[16];
    for (int i = 0; i < 256; ++i) table8[i] = static_cast<uint8_t>(255 - i);
    for (int i = 0; i < 16; ++i) table4[i] = static_cast<uint8_t>(15 - i);
    GammaMaps gamma{table4, table8};

    Bytes rgba(8, 0);
    PlacePassPixels(rgba, Bytes{0, 1, 2, 3}, 32, 1, 2, 2, gamma);
    // Column 0 stays 0 rather than becoming 255: the map applies to pixels being placed, not to
    // bytes already in the output.
    EXPECT_EQ(rgba, (Bytes{0, 0, 0, 0, 255, 254, 253, 252}));

    Bytes grey4(1, 0);
    PlacePassPixels(grey4, Bytes{0x12}, 4, 0, 1, 2, gamma);
    // Each nibble is looked up by itself: 1 gives 14 and 2 gives 13, hence 0xED.
    EXPECT_EQ(grey4, Bytes{0xED});

    Bytes grey2(1, 0);  // 1- and 2-bit pixels are never mapped
    PlacePassPixels(grey2, Bytes{0x1B}, 2, 0, 1, 4, gamma);
    EXPECT_EQ(grey2, Bytes{0x1B});
}

}  // namespace
