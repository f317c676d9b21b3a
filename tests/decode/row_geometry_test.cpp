/*
 * Pins the numbers ComputeRowGeometry derives from width, height, depth, colour type and
 * interlacing, then checks that opening a stream and running its section builds buffers to match.
 * The first tests compare against literal tables and an independent Adam7 calculation. The last
 * one uses ComputeRowGeometry itself as its reference, so it relies on the others to establish
 * that those figures are right. A stored row carries one filter byte ahead of its pixels, which
 * explains the recurring plus one in sizes and offsets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "decode/row_geometry.h"
#include "decode/row_state.h"
#include "tests/png/png_test_util.h"
#include "tests/support/filter_seams.h"

using namespace pngtest;

namespace {

TEST(RowGeometry, NonInterlaced) {
    struct Case {
        uint32_t width;
        uint8_t depth, color;
        uint32_t rowBytes, pixelBytes, bufferSize;
    };
    // Ten truecolour pixels at depth 8 take 30 bytes, and the filter byte makes the buffer 31.
    // Depth 2 needs more: five grey or palette samples pack into 2 bytes, yet the buffer is 2 * 2
    // + 1 = 5. Width 0 still fits and keeps one byte.
    const Case cases[] = {
        {10, 8, 2, 30, 3, 31},  {10, 1, 0, 2, 1, 3},   {3, 16, 6, 24, 8, 25}, {4, 8, 4, 8, 2, 9},
        {5, 2, 3, 2, 1, 5},     {5, 2, 0, 2, 1, 5},    {1, 4, 3, 1, 1, 2},    {3, 16, 0, 6, 2, 7},
        {7, 16, 2, 42, 6, 43},  {9, 16, 4, 36, 4, 37}, {1, 1, 3, 1, 1, 2},    {0, 8, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " depth " + std::to_string(c.depth) + " colour " +
                     std::to_string(c.color));
        const RowGeometry g = ComputeRowGeometry(c.width, 4, c.depth, c.color, 0);
        ASSERT_TRUE(g.fits);
        EXPECT_EQ(g.rowBytes, c.rowBytes);
        EXPECT_EQ(g.pixelBytes, c.pixelBytes);
        EXPECT_EQ(g.rowBufferSize, c.bufferSize);
        // Without interlacing the whole image is described as pass 0, starting at offset 0.
        EXPECT_EQ(g.passRowBytes[0], c.rowBytes);
        EXPECT_EQ(g.passDataOffset[0], 0u);
    }
}

TEST(RowGeometry, Interlaced) {
    struct Case {
        uint32_t width, height;
        uint8_t depth, color;
        std::vector<uint32_t> passRowBytes;
        std::vector<uint64_t> passDataOffset;
    };
    // Each offset adds the previous pass's rows times (row bytes + 1). For the 8 x 8 grey image,
    // pass index 2 has one row of 2 bytes, so index 3 starts at 4 + 3 = 7; its two rows of 2 bytes
    // put index 4 at 7 + 6 = 13. An empty pass has 0 row bytes and repeats the running offset.
    const Case cases[] = {
        {8, 8, 8, 0, {1, 1, 2, 2, 4, 4, 8}, {0, 2, 4, 7, 13, 23, 43}},
        {1, 1, 8, 2, {3, 0, 0, 0, 0, 0, 0}, {0, 4, 4, 4, 4, 4, 4}},
        {5, 3, 2, 3, {1, 1, 0, 1, 1, 1, 2}, {0, 2, 4, 4, 6, 8, 12}},
        // 2 x 2: only Adam7 passes 1, 6 and 7 have pixels.
        {2, 2, 8, 0, {1, 0, 0, 0, 0, 1, 2}, {0, 2, 2, 2, 2, 2, 4}},
        // 9 x 9 truecolour: two columns of pass 1, and so on.
        {9, 9, 8, 2, {6, 3, 9, 6, 15, 12, 27}, {0, 14, 22, 32, 53, 85, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const RowGeometry g = ComputeRowGeometry(c.width, c.height, c.depth, c.color, 1);
        ASSERT_TRUE(g.fits);
        EXPECT_EQ(std::vector<uint32_t>(g.passRowBytes, g.passRowBytes + adam7::kPassCount), c.passRowBytes);
        EXPECT_EQ(std::vector<uint64_t>(g.passDataOffset, g.passDataOffset + adam7::kPassCount), c.passDataOffset);
    }
}

// The sum of every pass's stored bytes is what an encoder writes: check against the
// per-pass sizes counted pixel by pixel.
TEST(RowGeometry, PassSizesMatchAPixelCount) {
    // Sizes up to 17 cover two whole 8 x 8 Adam7 tiles plus one pixel, including images too small
    // to reach some passes.
    for (uint32_t w = 1; w <= 17; ++w) {
        for (uint32_t h = 1; h <= 17; ++h) {
            // Depth 4 packs two pixels to a byte, so odd column counts exercise the rounding up.
            const RowGeometry g = ComputeRowGeometry(w, h, 4, 0, 1);
            static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
            static const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
            uint64_t offset = 0;
            for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
                // Rounds up the columns left after the pass's start: width 9 gives index 0 (9 - 0
                // + 7) / 8 = 2 columns and index 1 (9 - 4 + 7) / 8 = 1.
                const uint32_t cols = w > uint32_t(x0[p]) ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
                const uint32_t rows = h > uint32_t(y0[p]) ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
                // A pass needs both columns and rows to store anything; with either missing its
                // row size is 0 and it has no filter bytes.
                const uint32_t bytes = cols && rows ? (cols * 4 + 7) / 8 : 0;
                ASSERT_EQ(g.passRowBytes[p], bytes) << w << "x" << h << " pass " << p;
                ASSERT_EQ(g.passDataOffset[p], offset) << w << "x" << h << " pass " << p;
                // Advanced only after the comparison above, so offset there is where the current
                // pass begins.
                if (cols && rows) offset += uint64_t(rows) * (bytes + 1);
            }
        }
    }
}

TEST(RowGeometry, SizesBeyond32BitsDoNotFit) {
    struct Case {
        uint32_t width;
        uint8_t depth, color;
        bool fits;
        uint32_t rowBytes;
    };
    // Width 0x80000000 is refused even at one bit per pixel, where the row itself would be small.
    // At 8 bytes per pixel, 0x1FFFFFFF gives 0xFFFFFFF8 and fits, while one pixel more reaches
    // 2^32 and does not. A refused size reports 0 row bytes.
    const Case cases[] = {
        {0x7FFFFFFF, 8, 0, true, 0x7FFFFFFF},
        {0x80000000, 1, 0, false, 0},
        {0x1FFFFFFF, 16, 6, true, 0xFFFFFFF8},
        {0x20000000, 16, 6, false, 0},
        {0x7FFFFFFF, 16, 6, false, 0},
        {0x7FFFFFFF, 2, 6, true, 0x7FFFFFFF},  // widened buffer 2^32 - 1 still fits
        {0x7FFFFFFF, 255, 6, false, 0},        // a depth the open rejects
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Row bytes describe the full image width, so interlacing must change neither result.
        for (uint8_t interlace : {0, 1}) {
            const RowGeometry g = ComputeRowGeometry(c.width, 3, c.depth, c.color, interlace);
            EXPECT_EQ(g.fits, c.fits);
            EXPECT_EQ(g.rowBytes, c.rowBytes);
        }
    }
}

// Through the section: buffer sizes, zeroed pass rows, what a non-interlaced image
// leaves alone.
TEST(RowGeometry, SectionSetsUpTheBuffers) {
    struct Case {
        uint32_t width, height;
        uint8_t depth, color, interlace;
    };
    for (const Case c : {Case{5, 3, 2, 3, 0}, Case{5, 3, 2, 3, 1}, Case{10, 4, 8, 2, 0}, Case{1, 1, 8, 2, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " interlace " + std::to_string(c.interlace));
        Session session(StaticFilterApi());
        MemStream stream(PngBuilder().Ihdr(c.width, c.height, c.depth, c.color, c.interlace).Iend().Build());
        ASSERT_EQ(session.Open(stream.io), 0);
        StreamState& s = session.instance->state;
        // Stale counters are planted between Open and Section so that the zero checks below prove
        // a reset rather than an untouched initial value.
        s.save.rowIndex = 9;
        s.save.passRowIndex[2] = 4;
        ASSERT_EQ(session.Section(), 0);
        const RowGeometry g = ComputeRowGeometry(c.width, c.height, c.depth, c.color, c.interlace);
        EXPECT_EQ(Rows(&s).rowBytes, g.rowBytes);
        EXPECT_EQ(s.save.rowIndex, 0u);
        EXPECT_EQ(s.save.passRowIndex[2], 0u);  // every pass starts again
        EXPECT_EQ(Rows(&s).rowsReady, 1u);
        ASSERT_NE(Rows(&s).rowBuffer, nullptr);
        // Writing the whole of each buffer is in bounds (the sanitized build checks).
        std::memset(Rows(&s).rowBuffer, 1, g.rowBufferSize);
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            const RowSource& source = Rows(&s).source[p];
            // A non-interlaced image uses source 0 alone; the other six must stay without buffers.
            if (!c.interlace && p > 0) {
                EXPECT_EQ(RowProbe::Strip(source), nullptr);
                EXPECT_EQ(RowProbe::PreviousRow(source), nullptr);
                EXPECT_EQ(source.RowBytes(), 0u);
                continue;
            }
            EXPECT_EQ(RowProbe::PixelBytes(source), g.pixelBytes);
            EXPECT_EQ(source.RowBytes(), g.passRowBytes[p]);
            EXPECT_EQ(RowProbe::DataOffset(source), g.passDataOffset[p]);
            EXPECT_EQ(RowProbe::StripRows(source), StripCapacity(g.passRowBytes[p], g.passRowCount[p]));
            EXPECT_EQ(RowProbe::StripCount(source), 0u);
            // Left unwritten until a row is decoded into it: nothing reads it before.
            ASSERT_NE(RowProbe::PreviousRow(source), nullptr);
            EXPECT_EQ(RowProbe::PredictedRow(source), 0u);
            // The extra byte matters for empty passes too: in the 1 x 1 interlaced case passes
            // after the first have 0 row bytes, yet their previous row must exist and hold one
            // byte.
            std::memset(RowProbe::PreviousRow(source), 1, size_t{g.passRowBytes[p]} + 1);
            ASSERT_NE(RowProbe::Strip(source), nullptr);
            // A strip holds whole stored rows, filter byte included, hence the plus one inside the
            // product.
            std::memset(RowProbe::Strip(source), 1, (size_t{g.passRowBytes[p]} + 1) * RowProbe::StripRows(source));
        }
        session.Close();
    }
}

}  // namespace
