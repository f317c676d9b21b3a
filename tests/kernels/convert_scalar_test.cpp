// Palette repair and the conversions to the host's row layouts, on byte spans.
#include <gtest/gtest.h>

#include "decode/kernels/convert.h"
#include "tests/support/png_builder.h"

namespace {

// Tables of byte rows drive the row functions of rowbytes, which work in place on a mutable span
// and take sizes and depths as plain arguments. The parameterised suites copy a case's input, call
// the function once and compare bytes; the single tests below them cover packing and widening,
// including spans too short for the count passed in. Expected rows are written out by hand, so a
// failure shows the exact byte that differs.
struct ClampCase {
    const char* name;
    uint32_t bitDepth, paletteCount;
    Bytes in, out;
};

class ClampCases : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampCases, ReplaceIndicesBeyondThePalette) {
    const ClampCase& c = GetParam();
    Bytes data = c.in;
    rowbytes::ClampPaletteIndices(data, c.bitDepth, c.paletteCount);
    EXPECT_EQ(data, c.out);
}

// An index at or past the palette count becomes the last valid one, count - 1. In Depth4HighNibble
// the count is 4, so 0xF3 turns into 0x33 while 0x12 stays. In Depth2 the count is 3, and 0xC0 (3,
// 0, 0, 0) becomes 0x80 (2, 0, 0, 0).
INSTANTIATE_TEST_SUITE_P(
    Depths, ClampCases,
    ::testing::Values(ClampCase{"Depth8OneEntry", 8, 1, {0, 1, 0x80, 0xFF}, {0, 0, 0, 0}},
                      ClampCase{"Depth8InRangeKept", 8, 200, {199, 200, 7}, {199, 199, 7}},
                      ClampCase{"Depth4HighNibble", 4, 4, {0xF3, 0x12, 0x4F}, {0x33, 0x12, 0x33}},
                      ClampCase{"Depth2", 2, 3, {0xFF, 0x24, 0xC0}, {0xAA, 0x24, 0x80}},
                      ClampCase{"Depth1Untouched", 1, 1, {0xFF}, {0xFF}},
                      ClampCase{"Depth16Untouched", 16, 1, {0xFF, 0xFF}, {0xFF, 0xFF}}),
    [](const auto& info) { return info.param.name; });

struct SplitCase {
    const char* name;
    uint32_t bitDepth;
    bool rgb;
    uint32_t width;
    Bytes in;
    Bytes colour;  // leading bytes of the row afterwards
    Bytes alpha;
};

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, MoveAlphaToItsOwnRow) {
    const SplitCase& c = GetParam();
    // The 0xEE fill makes an alpha byte that was not written show up in the comparison.
    Bytes data = c.in, alpha(c.width, 0xEE);
    rowbytes::SplitAlpha(data, alpha, c.width, c.bitDepth, c.rgb);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + c.colour.size()), c.colour);
    EXPECT_EQ(alpha, c.alpha);
}

// Alpha comes out as one byte per pixel at both depths: Grey16 keeps 0x56 of 0x56 0x78, while the
// colour sample keeps both its bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SplitCases,
    ::testing::Values(SplitCase{"Grey8", 8, false, 2, {0x10, 0x20, 0x30, 0x40}, {0x10, 0x30}, {0x20, 0x40}},
                      SplitCase{"Rgb8", 8, true, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, {4, 8}},
                      SplitCase{"Grey16", 16, false, 1, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34}, {0x56}},
                      SplitCase{"Rgb16",
                                16,
                                true,
                                2,
                                {1, 2, 3, 4, 5, 6, 0xA1, 0xA2, 7, 8, 9, 10, 11, 12, 0xB1, 0xB2},
                                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                {0xA1, 0xB1}}),
    [](const auto& info) { return info.param.name; });

TEST(KeepHighBytes, PacksTheFirstByteOfEachSample) {
    Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    rowbytes::KeepHighBytes(data, 3);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{0x12, 0x56, 0x9A}));
}

TEST(KeepHighBytes, StaysInsideAShortRow) {
    Bytes data = {1, 2, 3};  // room for two samples' high bytes only
    rowbytes::KeepHighBytes(data, 1000);
    // The third sample's high byte would be at offset 4, outside the row, so packing ends after
    // offsets 0 and 2 and the last byte stays 3.
    EXPECT_EQ(data, (Bytes{1, 3, 3}));
}

TEST(WidenTwoBitSamples, GreyRepeatsBitsPaletteKeepsValues) {
    Bytes grey = {0x1B, 0x00}, palette = {0x1B, 0x00};
    rowbytes::WidenTwoBitSamples(grey, 1, false);
    rowbytes::WidenTwoBitSamples(palette, 1, true);
    // 0x1B holds 0, 1, 2, 3. Grey scales each to four bits by repeating it (1 becomes 0101, 2
    // becomes 1010), while palette indices must keep their value.
    EXPECT_EQ(grey, (Bytes{0x05, 0xAF}));
    EXPECT_EQ(palette, (Bytes{0x01, 0x23}));
}

TEST(WidenTwoBitSamples, WholeRowInPlaceFromTheEnd) {
    Bytes data = {0xE4, 0x1B, 0xFF, 0, 0, 0};
    rowbytes::WidenTwoBitSamples(data, 3, false);
    // Going forwards, the pair made from 0xE4 would overwrite 0x1B before it was read.
    EXPECT_EQ(data, (Bytes{0xFA, 0x50, 0x05, 0xAF, 0xFF, 0xFF}));
}

TEST(WidenTwoBitSamples, NeverWritesPastTheSpan) {
    Bytes data = {0x1B, 0x1B, 0x1B};  // room for one widened byte pair
    rowbytes::WidenTwoBitSamples(data, 3, true);
    EXPECT_EQ(data, (Bytes{0x01, 0x23, 0x1B}));
}

}  // namespace
