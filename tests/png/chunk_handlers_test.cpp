/*
 * Builds small PNG files in memory, runs a session over them as far as sectioning, and checks what
 * the palette, transparency, gamma and resolution chunks leave behind. Results are read from two
 * places: the session's stream state, and the events and bitmap header that the host recorded.
 * Many cases put a recognisable pHYs chunk after the one under test, so a handler that leaves the
 * stream at the wrong position is noticed even when its own values are right. The pure conversions
 * for clamp, gamma row and dots per inch are also called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "png/chunk_handlers.h"
#include "png/gamma_tables.h"
#include "png_test_util.h"

using namespace pngtest;

namespace {

// Open and section a file; the decompressing stream is the host's (its result does
// not matter to the chunk handlers).
struct Sectioned {
    // Declaration order matters: io is built from stream.io, so stream must come before it.
    Session session{StaticFilterApi()};
    MemStream stream;
    ScriptedIo io;
    explicit Sectioned(Bytes file) : stream(std::move(file)), io(stream.io) {
        EXPECT_EQ(session.Open(&io.io), 0);
        EXPECT_EQ(session.Section(), 0);
    }
    // The body runs before any member is destroyed, so the session closes while stream and io
    // still exist.
    ~Sectioned() { session.Close(); }
    StreamState& State() { return session.instance->state; }
    // The header as the host received it.
    BitmapHeader Sent() {
        // A missing header is recorded as a failure and replaced by a blank one, so the caller's
        // comparisons go on without indexing an empty list.
        auto headers = Only(session.host.events, Rtn::PutBitmapHeader);
        EXPECT_EQ(headers.size(), 1u);
        return headers.empty() ? BitmapHeader{} : headers[0].header;
    }
    std::vector<Event> Of(Rtn r) { return Only(session.host.events, r); }
};

// Entry e is (e, e + 1, e + 2), each cut to a byte, so entry 255 is (255, 0, 1).
Bytes Palette(uint32_t entries) {
    Bytes p;
    for (uint32_t e = 0; e < entries; ++e) p.insert(p.end(), {uint8_t(e), uint8_t(e + 1), uint8_t(e + 2)});
    return p;
}

// A chunk whose handling proves the walk reached it: pHYs with unit 0 and 7 x 9.
Bytes Marker() { return PngBuilder().Chunk("pHYs", {0, 0, 0, 7, 0, 0, 0, 9, 0}).Build(); }
// With unit 0 the two values reach the header unconverted, so 7 and 9 can be compared as written.
bool MarkerSeen(const BitmapHeader& h) { return h.xResolution == 7 && h.yResolution == 9; }

// The clamp is set when a palette has fewer entries than the depth can index: 3 of 4 at depth 2,
// or 255 of 256 at depth 8. Two short palettes are exempt: one entry at depth 1, and an empty
// palette.
TEST(PaletteChunk, ClampDecision) {
    struct Case {
        uint8_t depth;
        uint32_t entries;
        uint32_t clamp;
    };
    const Case cases[] = {
        {2, 3, 1}, {2, 4, 0}, {8, 256, 0}, {8, 255, 1}, {1, 1, 0}, {1, 2, 0}, {4, 15, 1}, {4, 16, 0}, {8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " entries " + std::to_string(c.entries));
        Sectioned s(PngBuilder().Ihdr(4, 4, c.depth, 3).Chunk("PLTE", Palette(c.entries)).Iend().Build());
        EXPECT_EQ(s.State().paletteClamp, c.clamp);
        EXPECT_EQ(s.State().paletteCount, c.entries);
        EXPECT_EQ(s.Of(Rtn::PutPaletteEntry).size(), c.entries);
    }
}

// Here the flag is already set or clear when the palette arrives. A full palette does not clear
// it: 4 entries at depth 2 keep a 1. In these cases only a single entry at depth 1 turns 1 into 0.
TEST(PaletteChunk, ClampIsLeftOrClearedByLaterPalettes) {
    struct Case {
        uint32_t clamp;
        uint8_t depth;
        uint32_t count;
        uint32_t after;
    };
    const Case cases[] = {
        {1, 1, 1, 0}, {1, 1, 2, 1}, {1, 2, 4, 1}, {0, 2, 4, 0}, {1, 8, 256, 1}, {0, 16, 3, 0}, {1, 16, 3, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(PaletteClampAfter(c.clamp, c.depth, c.count), c.after);
}

TEST(PaletteChunk, EntriesAndSizes) {
    {
        SCOPED_TRACE("7 bytes: two entries, the last byte dropped");
        Sectioned s(Concat({PngBuilder().Ihdr(4, 4, 8, 3).Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7}).Build(), Marker()}));
        auto entries = s.Of(Rtn::PutPaletteEntry);
        // Stops the test on a wrong count, because entries[1] is read next.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].a[0], 4u);
        EXPECT_EQ(entries[1].a[2], 6u);
        EXPECT_EQ(s.State().paletteCount, 2u);
        EXPECT_TRUE(MarkerSeen(s.Sent()));
    }
    {
        SCOPED_TRACE("empty palette still begins and ends");
        Sectioned s(PngBuilder().Ihdr(4, 4, 8, 3).Chunk("PLTE", {}).Iend().Build());
        EXPECT_EQ(Kinds(AfterSectionKind(s.session.host.events)).front(), Rtn::BeginPalette);
        EXPECT_EQ(s.Of(Rtn::EndPalette).size(), 1u);
        EXPECT_EQ(s.State().paletteClamp, 0u);
    }
    {
        SCOPED_TRACE("suggested palette of a truecolour image");
        Sectioned s(Concat({PngBuilder().Ihdr(4, 4, 8, 2).Chunk("PLTE", Palette(3)).Build(), Marker()}));
        // For colour type 2 no palette is begun at the host, yet the chunk must still be stepped
        // over.
        EXPECT_TRUE(s.Of(Rtn::BeginPalette).empty());
        EXPECT_TRUE(MarkerSeen(s.Sent()));
    }
    {
        SCOPED_TRACE("4096 bytes fill scratch exactly");
        Sectioned s(Concat({PngBuilder().Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(4096, 5)).Build(), Marker()}));
        // 4096 / 3 is 1365 with one byte left over. The count is not cut to the 256 colours that
        // depth 8 can index.
        EXPECT_EQ(s.Of(Rtn::PutPaletteEntry).size(), 1365u);
        EXPECT_TRUE(MarkerSeen(s.Sent()));
    }
    {
        SCOPED_TRACE("4097 bytes are not reported");
        Sectioned s(Concat({PngBuilder().Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(4097, 5)).Build(), Marker()}));
        EXPECT_TRUE(s.Of(Rtn::BeginPalette).empty());
        EXPECT_EQ(s.State().paletteCount, 0u);
        EXPECT_TRUE(MarkerSeen(s.Sent()));
    }
}

TEST(TransparencyChunk, KeysAndPaletteAlphas) {
    using R = Rtn;
    struct Case {
        const char* name;
        uint8_t color, depth;
        Bytes before;  // chunks before the tRNS
        Bytes trns;
        uint32_t kind, value;
        std::vector<uint32_t> entries;
    };
    const Bytes plte4 = PngBuilder().Chunk("PLTE", Palette(4)).Build();
    // A grey key is the big-endian 16-bit value. A truecolour key keeps the low byte of each
    // sample with red lowest: 0x1234, 0x5678, 0x9ABC become 0x00BC7834. Palette alphas are
    // reported inverted, as 255 - alpha, so 128 gives 127 and an entry without an alpha gives 0.
    // Alphas beyond the palette are dropped, and with no palette yet no entry is reported.
    const Case cases[] = {
        {"grey key", 0, 8, {}, {0x01, 0x02}, 8, 0x0102, {}},
        {"16-bit grey key", 0, 16, {}, {0xAB, 0xCD}, 8, 0xABCD, {}},
        {"truecolour key keeps the low bytes", 2, 16, {}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 8, 0x00BC7834, {}},
        {"palette alphas, missing ones opaque", 3, 8, plte4, {0, 128}, 4, 0, {255, 127, 0, 0}},
        {"more alphas than entries", 3, 8, plte4, {10, 20, 30, 40, 50, 60}, 4, 0, {245, 235, 225, 215}},
        {"before any palette", 3, 8, {}, {0, 128}, 4, 0, {}},
        {"grey with alpha ignores it", 4, 8, {}, {0, 1}, 0x1020, 0, {}},
        {"truecolour with alpha ignores it", 6, 8, {}, {0, 1, 0, 1, 0, 1}, 0x1001, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sectioned s(Concat(
            {PngBuilder().Ihdr(4, 4, c.depth, c.color).Append(c.before).Chunk("tRNS", c.trns).Build(), Marker()}));
        EXPECT_EQ(s.Sent().transparencyKind, c.kind);
        EXPECT_EQ(s.Sent().transparentValue, c.value);
        std::vector<uint32_t> got;
        for (const Event& e : s.Of(R::PutTransparencyEntry)) {
            // The inverted alpha is sent as a grey, the same in all three components, so the first
            // one is enough below.
            EXPECT_TRUE(e.a[0] == e.a[1] && e.a[1] == e.a[2]);
            got.push_back(e.a[0]);
        }
        EXPECT_EQ(got, c.entries);
        // Begin and end are expected for indexed images even when no entry lies between them, as
        // in the case before any palette.
        const bool indexed = c.color == 3;
        EXPECT_EQ(s.Of(R::BeginTransparencyPalette).size(), indexed ? 1u : 0u);
        EXPECT_EQ(s.Of(R::EndTransparencyPalette).size(), indexed ? 1u : 0u);
        EXPECT_TRUE(s.Of(R::BailOut).size() <= 1);  // the host's decompressing stream may refuse
        EXPECT_TRUE(MarkerSeen(s.Sent()));
    }
}

// Longer than 256 bytes: a bail-out, then the chunk is handled as usual. Scratch is
// never asked for more than it holds, and the walk lands on the next chunk.
TEST(TransparencyChunk, OversizedIndexedChunk) {
    // The lengths sit just above the 256-byte limit, at the 4096 bytes scratch holds, one past it,
    // and well beyond.
    for (uint32_t length : {257u, 300u, 4096u, 4097u, 5000u}) {
        SCOPED_TRACE(length);
        Bytes trns(length);
        for (uint32_t i = 0; i < length; ++i) trns[i] = static_cast<uint8_t>(i);
        Sectioned s(Concat({PngBuilder()
                                .Ihdr(4, 4, 8, 3)
                                .Chunk("PLTE", Palette(256))
                                .Chunk("tRNS", trns)
                                .Build(),
                            Marker(), PngBuilder().Iend().Build()}));
        auto walk = AfterSectionKind(s.session.host.events);
        auto trnsStart = std::find_if(walk.begin(), walk.end(),
                                      [](const Event& e) { return e.rtn == Rtn::BeginTransparencyPalette; });
        ASSERT_NE(trnsStart, walk.end());
        // The bail-out must come directly before the transparency palette, not merely somewhere in
        // the walk.
        EXPECT_EQ((trnsStart - 1)->rtn, Rtn::BailOut);
        auto entries = s.Of(Rtn::PutTransparencyEntry);
        // One entry for each of the 256 palette colours, however long the chunk is. Alpha equals
        // the index here, so inversion makes entry 255 a 0 and entry 1 a 254.
        ASSERT_EQ(entries.size(), 256u);
        EXPECT_EQ(entries[255].a[0], 0u);
        EXPECT_EQ(entries[1].a[0], 254u);
        for (const ScriptedIo::Op& op : s.io.log)
            if (op.kind == 'r') {
                EXPECT_LE(op.count, 4096u);
            }
        EXPECT_TRUE(MarkerSeen(s.Sent()));
        EXPECT_EQ(s.Sent().transparencyKind, 4u);
    }
}

// The row is the gamma divided by 10000, rounded to nearest, less one: 45455 rounds to 5 and
// selects row 4. Rounded values outside 1 to 40 have no row, so 4999 and 405000 fail while 5000
// and 404999 are the outermost that pass. The huge values probe the rounding: adding 5000 to
// 0x7FFFEC78 gives exactly 2^31, and to 0xFFFFFFFF it wraps to 4999.
TEST(GammaChunk, SelectsTablesByRoundedGamma) {
    struct Case {
        uint32_t gamma;
        int row;  // -1: out of range
    };
    const Case cases[] = {
        {45455, 4},     {100000, 9},  {120000, 11},     {4999, -1},      {5000, 0},       {14999, 0},
        {15000, 1},     {404999, 39}, {405000, -1},     {0, -1},         {0x7FFFEC78, -1},  // 2^31 - 5000
        {0x7FFFFFFF, -1}, {0x80000000, -1}, {0xFFFFFFFF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        EXPECT_EQ(GammaRowFor(c.gamma), c.row);
        Sectioned s(PngBuilder().Ihdr(4, 4, 8, 0, 1).Chunk("gAMA", Be32(c.gamma)).Iend().Build());
        if (c.row < 0) {
            EXPECT_EQ(s.State().gammaChunkOffset, 0u);
            EXPECT_EQ(s.State().gammaTable4, nullptr);
        } else {
            // 33 is the 8-byte signature plus the 25-byte IHDR chunk: length, type, 13 data bytes
            // and CRC.
            EXPECT_EQ(s.State().gammaChunkOffset, 33u);  // the chunk's file offset
            EXPECT_EQ(s.State().gammaTable4, gammaRows4[c.row]);
            EXPECT_EQ(s.State().gammaTable8, gammaRows8[c.row]);
        }
        // The bytes spell IEND, so the walk went on to the last chunk whether or not the gamma was
        // accepted.
        EXPECT_EQ(s.State().chunkType, 0x49454E44u);
    }
}

TEST(GammaChunk, LaterChunkWins) {
    {
        Sectioned s(PngBuilder()
                        .Ihdr(4, 4, 8, 0, 1)
                        .Chunk("gAMA", Be32(100000))
                        .Chunk("gAMA", Be32(45455))
                        .Iend()
                        .Build());
        EXPECT_EQ(s.State().gammaTable8, gammaRows8[4]);
        // The first gAMA chunk takes 16 bytes: length, type, four data bytes and CRC.
        EXPECT_EQ(s.State().gammaChunkOffset, 33u + 16);
    }
    {
        SCOPED_TRACE("out of range switches off and keeps the tables");
        Sectioned s(PngBuilder()
                        .Ihdr(4, 4, 8, 0, 1)
                        .Chunk("gAMA", Be32(100000))
                        .Chunk("gAMA", Be32(1))
                        .Iend()
                        .Build());
        // The offset goes back to 0 while the table pointer keeps row 9 from the first chunk, so a
        // non-null table does not mean that gamma is on.
        EXPECT_EQ(s.State().gammaChunkOffset, 0u);
        EXPECT_EQ(s.State().gammaTable8, gammaRows8[9]);
    }
}

TEST(ResolutionChunk, DotsPerInch) {
    struct Case {
        uint32_t x, y;
        uint8_t unit;
        uint32_t xDpi, yDpi;
    };
    // Unit 0 passes values through; units 1 and 7 both convert from dots per metre by 254 / 10000.
    // The division truncates, so 3937 gives 99 from 99.9998, yet 2834 (71.98) and 11811 (299.99)
    // are expected as 72 and 300. 0xFFFFFFFF yields 0 under either unit, while 0xFFFFFFFE with
    // unit 0 is kept.
    const Case cases[] = {
        {2835, 2835, 1, 72, 72},   {11811, 11811, 1, 300, 300}, {3780, 2834, 1, 96, 72},
        {3937, 0, 1, 99, 0},       {1, 2, 0, 1, 2},             {0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0},
        {0xFFFFFFFF, 2835, 1, 0, 72}, {2835, 2835, 7, 72, 72},   {0xFFFFFFFE, 5, 0, 0xFFFFFFFE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " unit " + std::to_string(c.unit));
        Bytes phys = Concat({Be32(c.x), Be32(c.y), {c.unit}});
        Sectioned s(PngBuilder().Ihdr(4, 4, 8, 0).Chunk("pHYs", phys).Iend().Build());
        EXPECT_EQ(s.Sent().xResolution, c.xDpi);
        EXPECT_EQ(s.Sent().yResolution, c.yDpi);
    }
    // Large values wrap in the product as the conversion has it, and stay in range.
    EXPECT_EQ(DotsPerInch(0x7FFFFFFF), static_cast<uint32_t>(0x7FFFFFFFu * 254u) / 10000u);
}

// Fixed-size reads in chunks shorter than they are: the read runs into the CRC and
// beyond, and the walk must still land on the next chunk.
TEST(ChunkHandlers, ShortChunksStillReachTheNextChunk) {
    struct Case {
        const char* type;
        uint8_t color;
        uint32_t fixedRead;
    };
    const Case cases[] = {{"tRNS", 0, 2}, {"tRNS", 2, 6}, {"gAMA", 0, 4}, {"pHYs", 0, 9}};
    for (const Case& c : cases) {
        // Runs from an empty chunk to one of exactly the size read. At length 1 a gAMA read of 4
        // bytes takes one data byte and three of the CRC, so the next position must follow from
        // the chunk's length and not from the bytes consumed.
        for (uint32_t length = 0; length <= c.fixedRead; ++length) {
            SCOPED_TRACE(std::string(c.type) + " of length " + std::to_string(length));
            // The 0x11 filler cannot produce 7 x 9, so a short pHYs is never mistaken for the
            // marker after it.
            Bytes data(length, 0x11);
            // pHYs is its own marker: the second one must be the one that counts.
            Bytes next = std::string(c.type) == "pHYs"
                             ? PngBuilder().Chunk("gAMA", Be32(100000)).Chunk("pHYs", {0, 0, 0, 7, 0, 0, 0, 9, 0}).Build()
                             : Marker();
            Sectioned s(Concat({PngBuilder().Ihdr(4, 4, 8, c.color, 1).Chunk(c.type, data).Build(), next,
                                PngBuilder().Iend().Build()}));
            EXPECT_TRUE(MarkerSeen(s.Sent()));
            EXPECT_EQ(s.State().chunkType, 0x49454E44u);
            EXPECT_TRUE(s.Of(Rtn::BailOut).size() <= 1);
        }
    }
}

}  // namespace
