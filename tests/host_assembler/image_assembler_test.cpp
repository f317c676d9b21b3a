/*
 * Builds filter events by hand, runs them through ImageAssembler and checks the RGBA pixels that
 * come out, along with its counts of placed and refused rows. The layout cases go through
 * AssembleEvents as one list, with palette and transparency first, then the header, then the row;
 * other tests call the assembler directly to see what each call returns. Pixels regroups the byte
 * buffer into pixels and Show turns them into text for comparison. A header has to be accepted
 * before any row is, and Finish closes the image by filling the rows that never arrived.
 */
#include "host/image_assembler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/recording_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

// In the cases below, kind 2 is grey, 4 one-bit grey, 8 palette and 16 RGB. A transparencyKind of
// 8 goes with a colour key in transparentValue, 4 with a transparency list, and 0x1020 and 0x1001
// with grey and RGB rows that bring separate alpha.
BitmapHeader Header(uint32_t kind, uint32_t bpp, uint32_t width, uint32_t height, uint32_t transparencyKind = 0,
                    uint32_t transparentValue = 0) {
    // Value-initialised, so every field not set below is zero rather than indeterminate.
    BitmapHeader h{};
    h.headerSize = sizeof(BitmapHeader);
    h.imageKind = kind;
    h.width = h.width2 = width;
    h.height = height;
    h.fixedOne1 = h.fixedOne2 = 1;
    h.bitsPerPixel = bpp;
    h.transparencyKind = transparencyKind;
    h.transparentValue = transparentValue;
    return h;
}

Event HeaderEvent(const BitmapHeader& h) {
    Event e;
    e.rtn = Rtn::PutBitmapHeader;
    e.header = h;
    return e;
}
// Arguments left out go as zero, as for the Begin and End events.
Event Simple(Rtn r, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    Event e;
    e.rtn = r;
    e.a[0] = a0;
    e.a[1] = a1;
    e.a[2] = a2;
    return e;
}
Event Row(Bytes row) {
    Event e;
    e.rtn = Rtn::PutScanLine;
    e.row = std::move(row);
    return e;
}
Event AlphaRow(Bytes row, Bytes alpha, uint32_t format) {
    Event e;
    e.rtn = Rtn::PutAlphaScanLine;
    e.row = std::move(row);
    e.alpha = std::move(alpha);
    // The format code travels in the first argument; the assembler checks it against the header's
    // layout.
    e.a[0] = format;
    return e;
}

// Palette events as the filter sends them during the chunk walk, before the header.
void AddPalette(std::vector<Event>& ev, const std::vector<std::array<uint32_t, 3>>& entries) {
    ev.push_back(Simple(Rtn::BeginPalette));
    for (const auto& p : entries) ev.push_back(Simple(Rtn::PutPaletteEntry, p[0], p[1], p[2]));
    ev.push_back(Simple(Rtn::EndPalette));
}
// An empty list still sends Begin and End, so a test can replace an earlier list with one that
// holds nothing. Each value is repeated for all three arguments.
void AddTransparency(std::vector<Event>& ev, const std::vector<uint32_t>& ts) {
    ev.push_back(Simple(Rtn::BeginTransparencyPalette));
    for (uint32_t t : ts) ev.push_back(Simple(Rtn::PutTransparencyEntry, t, t, t));
    ev.push_back(Simple(Rtn::EndTransparencyPalette));
}

using Rgba = std::vector<std::array<int, 4>>;

Rgba Pixels(const ImageAssembler& a) {
    Rgba out;
    const auto& p = a.pixels();
    // Testing i + 3 against the size avoids an unsigned subtraction, so the empty buffer of a
    // refused or streamed image gives no pixels instead of wrapping around.
    for (size_t i = 0; i + 3 < p.size(); i += 4) out.push_back({p[i], p[i + 1], p[i + 2], p[i + 3]});
    return out;
}

// Comparing text makes a failure print readable pixels: {5, 5, 5, 255} becomes "(5,5,5,255) ".
std::string Show(const Rgba& px) {
    std::string s;
    for (const auto& p : px) {
        s += '(';
        for (int c = 0; c < 4; ++c) s += std::to_string(p[c]) + (c < 3 ? "," : ") ");
    }
    return s;
}

// One image of a single row. The header gives the depth of the delivered row, while fileBitDepth
// gives that of the file: they differ for 2-bit grey, delivered in 4 bits, and for 16-bit samples,
// delivered in 8.
struct LayoutCase {
    const char* name;
    BitmapHeader header;
    uint8_t fileBitDepth;
    std::vector<std::array<uint32_t, 3>> palette;
    std::vector<uint32_t> transparency;  // as the filter sends them: 255 - alpha
    Event row;
    Rgba expected;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, RowBecomesRgba) {
    const LayoutCase& c = GetParam();
    std::vector<Event> ev;
    // An empty list sends no events at all here, so palette8_none is a palette image that never
    // saw a palette.
    if (!c.palette.empty()) AddPalette(ev, c.palette);
    if (!c.transparency.empty()) AddTransparency(ev, c.transparency);
    ev.push_back(HeaderEvent(c.header));
    ev.push_back(c.row);
    AssemblerOptions o;
    // The header alone cannot settle a colour key. grey2_key10 and grey4_key10 share header and
    // row, yet the delivered 10 is transparent only when the file's depth is 4.
    o.fileBitDepth = c.fileBitDepth;
    ImageAssembler a = AssembleEvents(ev, o);
    ASSERT_TRUE(a.haveImage()) << a.error();
    EXPECT_EQ(a.rowsRefused(), 0u) << a.error();
    EXPECT_EQ(Show(Pixels(a)), Show(c.expected));
}

const std::vector<std::array<uint32_t, 3>> kPal3 = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// Samples are read from the high bits down, and bits past the width are padding. 0xA0 starts with
// bits 1, 0, 1: white, black, white. 0x0F 0x80 holds the nibbles 0, 15 and 8, which scale by 17 to
// 0, 255 and 136. In palette4_transparency, 0x01 0x25 gives indices 0, 1, 2 and 5, and the sent
// 127 becomes alpha 128. The lambda's names must stay unique and free of punctuation other than
// underscores, as they become test names.
INSTANTIATE_TEST_SUITE_P(
    Assembler, Layouts,
    ::testing::Values(
        LayoutCase{"grey1", Header(4, 1, 3, 1), 1, {}, {}, Row({0xA0}),
                   {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        LayoutCase{"grey1_key1", Header(4, 1, 3, 1, 8, 1), 1, {}, {}, Row({0xA0}),
                   {{255, 255, 255, 0}, {0, 0, 0, 255}, {255, 255, 255, 0}}},
        LayoutCase{"grey4", Header(2, 4, 3, 1), 4, {}, {}, Row({0x0F, 0x80}),
                   {{0, 0, 0, 255}, {255, 255, 255, 255}, {136, 136, 136, 255}}},
        // 2-bit grey arrives as value x 5: key 2 is the delivered 10.
        LayoutCase{"grey2_key2", Header(2, 4, 4, 1, 8, 2), 2, {}, {}, Row({0x5A, 0xF0}),
                   {{85, 85, 85, 255}, {170, 170, 170, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        // ... and a key of 10 is out of range for 2-bit samples: nothing matches.
        LayoutCase{"grey2_key10", Header(2, 4, 4, 1, 8, 10), 2, {}, {}, Row({0x5A, 0xF0}),
                   {{85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        LayoutCase{"grey4_key10", Header(2, 4, 4, 1, 8, 10), 4, {}, {}, Row({0x5A, 0xF0}),
                   {{85, 85, 85, 255}, {170, 170, 170, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        LayoutCase{"grey8_key", Header(2, 8, 3, 1, 8, 0x40), 8, {}, {}, Row({0x00, 0x40, 0xFF}),
                   {{0, 0, 0, 255}, {64, 64, 64, 0}, {255, 255, 255, 255}}},
        LayoutCase{"grey8_key_unknown_depth", Header(2, 8, 2, 1, 8, 0x40), 0, {}, {}, Row({0x40, 0x41}),
                   {{64, 64, 64, 0}, {65, 65, 65, 255}}},
        // 16-bit rows carry only high bytes; a 16-bit key cannot be matched.
        LayoutCase{"grey16_key_ignored", Header(2, 8, 2, 1, 8, 0x40), 16, {}, {}, Row({0x40, 0x00}),
                   {{64, 64, 64, 255}, {0, 0, 0, 255}}},
        LayoutCase{"rgb8_key", Header(16, 24, 2, 1, 8, 0x00332211), 8, {}, {},
                   Row({0x11, 0x22, 0x33, 0x33, 0x22, 0x11}), {{0x11, 0x22, 0x33, 0}, {0x33, 0x22, 0x11, 255}}},
        LayoutCase{"rgb16_key_ignored", Header(16, 24, 1, 1, 8, 0x00332211), 16, {}, {}, Row({0x11, 0x22, 0x33}),
                   {{0x11, 0x22, 0x33, 255}}},
        LayoutCase{"palette1", Header(8, 1, 3, 1), 1, {{1, 2, 3}, {4, 5, 6}}, {}, Row({0x40}),
                   {{1, 2, 3, 255}, {4, 5, 6, 255}, {1, 2, 3, 255}}},
        // Transparency 255 - alpha; entries past the list are opaque; index 5 is past the palette.
        LayoutCase{"palette4_transparency", Header(8, 4, 4, 1, 4), 4, kPal3, {255, 127}, Row({0x01, 0x25}),
                   {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}, {0, 0, 0, 255}}},
        LayoutCase{"palette8_beyond", Header(8, 8, 3, 1), 8, kPal3, {}, Row({2, 3, 255}),
                   {{70, 80, 90, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}},
        LayoutCase{"palette8_none", Header(8, 8, 1, 1), 8, {}, {}, Row({0}), {{0, 0, 0, 255}}},
        LayoutCase{"grey_alpha", Header(2, 8, 2, 1, 0x1020), 8, {}, {},
                   AlphaRow({10, 20}, {0, 128}, kAlphaFormatGrey), {{10, 10, 10, 0}, {20, 20, 20, 128}}},
        LayoutCase{"rgb_alpha", Header(16, 24, 2, 1, 0x1001), 8, {}, {},
                   AlphaRow({1, 2, 3, 4, 5, 6}, {7, 255}, kAlphaFormatRgb), {{1, 2, 3, 7}, {4, 5, 6, 255}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second palette has one entry, so index 1, valid in the first, now gives opaque black. The
// empty transparency list must clear the three fully transparent entries, or index 0 would come
// out with alpha 0.
TEST(Assembler, LaterPaletteAndTransparencyReplaceEarlierOnes) {
    std::vector<Event> ev;
    AddPalette(ev, kPal3);
    AddTransparency(ev, {255, 255, 255});
    AddPalette(ev, {{7, 8, 9}});
    AddTransparency(ev, {});
    ev.push_back(HeaderEvent(Header(8, 8, 2, 1, 4)));
    ev.push_back(Row({0, 1}));
    ImageAssembler a = AssembleEvents(ev);
    EXPECT_EQ(Show(Pixels(a)), Show({{7, 8, 9, 255}, {0, 0, 0, 255}}));
    EXPECT_EQ(a.paletteSize(), 1u);
}

TEST(Assembler, LongPaletteKeepsTheIndexableEntries) {
    ImageAssembler a;
    a.BeginPalette();
    // Entry 255 has red 255, and its blue of 300 comes out as 255. An 8-bit index reaches no entry
    // past 255, yet paletteSize still counts all 1365 received.
    for (uint32_t i = 0; i < 1365; ++i) a.PutPaletteEntry(i & 0xFF, 0, 300);  // 300: clamped
    ASSERT_TRUE(a.PutHeader(Header(8, 8, 1, 1)));
    const uint8_t row[] = {255};
    ASSERT_TRUE(a.PutScanLine(row, 1));
    EXPECT_EQ(Show(Pixels(a)), Show({{255, 0, 255, 255}}));
    EXPECT_EQ(a.paletteSize(), 1365u);
}

// Rows that never came have alpha 0, unlike the opaque black of an index past the palette, and do
// not count as placed.
TEST(Assembler, MissingRowsStayTransparentBlack) {
    std::vector<Event> ev = {HeaderEvent(Header(2, 8, 2, 3)), Row({5, 6})};
    ImageAssembler a = AssembleEvents(ev);
    EXPECT_EQ(a.rowsPlaced(), 1u);
    EXPECT_EQ(Show(Pixels(a)), Show({{5, 5, 5, 255}, {6, 6, 6, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                     {0, 0, 0, 0}}));
}

TEST(Assembler, StreamsRowsWithoutKeepingTheImage) {
    std::vector<std::pair<uint32_t, Bytes>> seen;
    AssemblerOptions o;
    o.keepImage = false;
    o.maxPixels = 4;  // caps the row, not the image, when nothing is kept
    // The two pixels are copied, 8 bytes, because the test looks at them after later rows have
    // been handed over.
    o.onRow = [&](uint32_t y, const uint8_t* rgba) { seen.emplace_back(y, Bytes(rgba, rgba + 8)); };
    ImageAssembler a(o);
    // The image has 2000000 pixels against a cap of 4, and passes because one row has only 2.
    ASSERT_TRUE(a.PutHeader(Header(16, 24, 2, 1000000))) << a.error();
    const uint8_t row[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(a.PutScanLine(row, sizeof row));
    ASSERT_EQ(seen.size(), 1u);  // handed over as it arrives
    EXPECT_EQ(seen[0].second, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    a.Finish();
    // A second Finish must deliver nothing more: one real row and 999999 filled ones make exactly
    // 1000000 calls.
    a.Finish();
    ASSERT_EQ(seen.size(), 1000000u);
    EXPECT_EQ(seen.back().first, 999999u);
    EXPECT_EQ(seen.back().second, Bytes(8, 0));
    EXPECT_TRUE(a.pixels().empty());
    EXPECT_FALSE(a.PutScanLine(row, sizeof row));  // after Finish
}

TEST(Assembler, RowsAreMadeWhereTheirOwnerHoldsThem) {
    // An owner that holds the rows gives each one's place; a wide row is then never
    // made twice. Where it has no room, the assembler's own row serves.
    Bytes held(2 * 8, 0xAA);
    // The pointers show where each row was made; the bytes are copied separately in seenBytes,
    // since the third row lies in a buffer the test does not own.
    std::vector<std::pair<uint32_t, const uint8_t*>> seen;
    std::vector<Bytes> seenBytes;
    AssemblerOptions o;
    o.keepImage = false;
    // Two rows of 8 bytes fit in held. Row 2 gets null, which sends it to the assembler's own row.
    o.rowPlace = [&](uint32_t y) { return y < 2 ? held.data() + 8 * y : nullptr; };
    o.onRow = [&](uint32_t y, const uint8_t* rgba) {
        seen.emplace_back(y, rgba);
        seenBytes.emplace_back(rgba, rgba + 8);
    };
    ImageAssembler a(o);
    ASSERT_TRUE(a.PutHeader(Header(16, 24, 2, 3)));
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(a.PutScanLine(rgb, 6));
    EXPECT_FALSE(a.PutScanLine(rgb, 5));  // refused: transparent black in its place
    a.Finish();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].second, held.data());
    EXPECT_EQ(seen[1].second, held.data() + 8);
    EXPECT_TRUE(seen[2].second < held.data() || seen[2].second >= held.data() + held.size());
    // held began as 0xAA throughout, so the zeros of the second row prove that the refused row was
    // cleared in place and not merely skipped.
    EXPECT_EQ(held, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seenBytes[2], Bytes(8, 0));
    // A kept image is its own owner: each row is made in pixels().
    AssemblerOptions keep;
    const uint8_t* made = nullptr;
    keep.onRow = [&](uint32_t, const uint8_t* rgba) { made = rgba; };
    ImageAssembler k(keep);
    ASSERT_TRUE(k.PutHeader(Header(16, 24, 2, 3)));
    EXPECT_TRUE(k.PutScanLine(rgb, 6));
    EXPECT_TRUE(k.PutScanLine(rgb, 6));
    // The last pointer seen is that of row 1, which starts 2 pixels of 4 bytes into the image.
    EXPECT_EQ(made, k.pixels().data() + 8);
}

TEST(Assembler, RefusedRowsTakeTheirPlaceAndAreCounted) {
    ImageAssembler a;
    const uint8_t rgb[] = {9, 9, 9, 9, 9, 9};
    const uint8_t alpha[] = {1, 1};
    EXPECT_FALSE(a.PutScanLine(rgb, 6));  // before any header
    ASSERT_TRUE(a.PutHeader(Header(16, 24, 2, 4)));
    EXPECT_FALSE(a.PutScanLine(rgb, 5));                                      // short
    EXPECT_FALSE(a.PutAlphaScanLine(rgb, 6, alpha, 2, kAlphaFormatGrey));     // grey code, RGB header
    EXPECT_FALSE(a.PutAlphaScanLine(rgb, 6, alpha, 1, kAlphaFormatRgb));      // alpha row too short
    EXPECT_TRUE(a.PutAlphaScanLine(rgb, 6, alpha, 2, kAlphaFormatRgb));
    EXPECT_FALSE(a.PutScanLine(rgb, 6));  // a fifth row of four
    // One refusal before the header, three inside the image and one after its last row.
    EXPECT_EQ(a.rowsRefused(), 5u);
    // The three rows refused inside the image use up their places beside the accepted one; the
    // calls before the header and past the end use none.
    EXPECT_EQ(a.rowsPlaced(), 4u);
    EXPECT_FALSE(a.error().empty());
    Rgba px = Pixels(a);
    ASSERT_EQ(px.size(), 8u);
    // Six pixels are the three refused rows of two. Pixel 6 opens the fourth row and takes its
    // alpha from the alpha row.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(px[i], (std::array<int, 4>{0, 0, 0, 0})) << i;
    EXPECT_EQ(px[6], (std::array<int, 4>{9, 9, 9, 1}));
}

TEST(Assembler, RefusesUnknownLayoutsAndOversizedImages) {
    // Each header is refused for its layout or for its size. The last case sets the cap out of
    // reach, so the size itself has to be caught: 2^62 pixels of 4 bytes are 2^64 bytes, which
    // wraps to 0 in 64 bits.
    struct Case {
        BitmapHeader header;
        uint64_t maxPixels;
    } cases[] = {
        {Header(2, 2, 4, 4), 1u << 20},                    // 2-bit rows are never delivered
        {Header(16, 8, 4, 4), 1u << 20},                   // RGB is 24 bits
        {Header(8, 24, 4, 4), 1u << 20},                   // palette of 24 bits
        {Header(5, 8, 4, 4), 1u << 20},                    // unknown kind
        {Header(2, 8, 1000, 1001), 1000000},               // one row over the cap
        {Header(16, 24, 0x80000000u, 0x80000000u), ~0ull},  // 2^62 pixels: over any memory
    };
    for (const Case& c : cases) {
        AssemblerOptions o;
        o.maxPixels = c.maxPixels;
        ImageAssembler a(o);
        EXPECT_FALSE(a.PutHeader(c.header)) << c.header.imageKind << "/" << c.header.bitsPerPixel;
        EXPECT_FALSE(a.error().empty());
        const uint8_t row[4] = {};
        // A refused header leaves the assembler without an image, so rows are turned away as they
        // are before any header.
        EXPECT_FALSE(a.PutScanLine(row, sizeof row));
        EXPECT_TRUE(a.pixels().empty());
    }
    AssemblerOptions o;
    o.maxPixels = 1000000;
    ImageAssembler fits(o);
    // The cap is inclusive: 1000 x 1000 equals it and passes, while 1000 x 1001 above does not.
    EXPECT_TRUE(fits.PutHeader(Header(2, 8, 1000, 1000)));
}

// Rows round up to whole bytes: 9 one-bit pixels take 2 bytes and 5 four-bit pixels take 3. A
// layout that is never delivered gives 0.
TEST(Assembler, DeliveredRowBytesFollowTheLayout) {
    EXPECT_EQ(DeliveredRowBytes(Header(4, 1, 9, 1)), 2u);
    EXPECT_EQ(DeliveredRowBytes(Header(2, 4, 5, 1)), 3u);
    EXPECT_EQ(DeliveredRowBytes(Header(8, 8, 5, 1)), 5u);
    // The product is 12884901885, which needs more than 32 bits.
    EXPECT_EQ(DeliveredRowBytes(Header(16, 24, 0xFFFFFFFFu, 1)), 3ull * 0xFFFFFFFFu);
    EXPECT_EQ(DeliveredRowBytes(Header(2, 2, 5, 1)), 0u);
}

}  // namespace
