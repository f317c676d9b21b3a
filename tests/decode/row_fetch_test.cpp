// Row fetch and unfiltering in the stream state: first rows, palette repair, row
// positions, empty passes, the previous-row policy and gamma on interlaced rows.
#include <gtest/gtest.h>

#include "decode/interlace.h"
#include "decode/row_geometry.h"
#include "decode/row_source.h"
#include "decode/row_state.h"
#include "tests/decode/decode_fixture.h"

namespace {

using namespace decodetest;

void FillPrevious(StreamState& s, uint8_t value) {
    for (const RowSource& source : Rows(&s).source)
        if (uint8_t* row = RowProbe::PreviousRow(source)) std::memset(row, value, source.RowBytes() + 1);
}

// A first row, of the image or of any pass, is unfiltered against zeros whatever the
// previous-row buffers hold.
TEST(FetchRow, FirstRowsNeverReadThePreviousRowBuffers) {
    for (const Format f : {Format{8, 2}, Format{8, 0}, Format{16, 6}})
        for (uint8_t type : {0, 1, 2, 3, 4})
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(std::to_string(f.bitDepth) + "/" + std::to_string(f.colorType) + " type " +
                             std::to_string(type) + (interlaced ? " interlaced" : ""));
                const Image image = RandomImage(f, 9, 9, type);
                Decoder d(f, 9, 9, interlaced,
                          StoreImage(image, f, 9, interlaced, [type](int, uint32_t) { return type; }));
                FillPrevious(d.state(), 0xA5);
                d.ReadToEnd();
                EXPECT_EQ(d.Rows(), Expected(image, f, 9));
            }
}

TEST(FetchRow, UnknownFilterTypeLeavesTheRowAsStored) {
    const Format f{8, 0};
    const Bytes stored = {5, 10, 20, 255, 1, 2, 0, 7, 8};
    Decoder d(f, 2, 3, false, stored);
    d.ReadToEnd();
    EXPECT_EQ(d.Rows(), (std::vector<Delivered>{{{10, 20}, {}}, {{1, 2}, {}}, {{7, 8}, {}}}));
    EXPECT_EQ(d.Count(Rtn::BailOut), 0u);
}

struct ClampCase {
    const char* name;
    uint8_t bitDepth;
    uint32_t paletteCount;
    uint32_t width;
    Bytes stored;  // two stored rows
    std::vector<Delivered> rows;
};

class PaletteClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(PaletteClamp, RepairsIndicesBeforeTheRowBecomesThePreviousRow) {
    const ClampCase& c = GetParam();
    Decoder d({c.bitDepth, 3}, c.width, 2, false, c.stored);
    AdoptPalette(&d.state(), c.paletteCount, /*clamp=*/true);
    d.ReadToEnd();
    EXPECT_EQ(d.Rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, PaletteClamp,
    ::testing::Values(
        // Row 1 is "up" from the clamped row 0: 3 + 0xFE = 1, where the stored 9 would give 7 -> 3.
        ClampCase{"Depth8", 8, 4, 2, {0, 2, 9, 2, 0, 0xFE}, {{{2, 3}, {}}, {{2, 1}, {}}}},
        ClampCase{"Depth8SingleEntry", 8, 1, 2, {0, 0, 0xFF, 0, 1, 0x80}, {{{0, 0}, {}}, {{0, 0}, {}}}},
        ClampCase{"Depth4", 4, 4, 4, {0, 0xF3, 0x12, 0, 0x4F, 0x00}, {{{0x33, 0x12}, {}}, {{0x33, 0x00}, {}}}},
        // 2-bit rows are widened for the host after the clamp.
        ClampCase{"Depth2", 2, 3, 4, {0, 0xFF, 0, 0x24}, {{{0x22, 0x22}, {}}, {{0x02, 0x10}, {}}}},
        // A later PLTE with no entry leaves the clamp set and the count at 0: there is
        // no last index to clamp to, so the indices come as stored.
        ClampCase{"Depth8NoEntriesLeft", 8, 0, 2, {0, 2, 9, 2, 0, 0xFE}, {{{2, 9}, {}}, {{2, 7}, {}}}}),
    [](const auto& info) { return info.param.name; });

TEST(FetchRow, InterlacedRowsAreNotClamped) {
    const Format f{8, 3};
    const Image image = RandomImage(f, 5, 5, 9);
    Decoder d(f, 5, 5, true, StoreImage(image, f, 5, true));
    AdoptPalette(&d.state(), 1, /*clamp=*/true);
    d.ReadToEnd();
    EXPECT_EQ(d.Rows(), Expected(image, f, 5));
}

// Row positions are formed in 64 bits; a row the 32-bit stream cannot reach ends the
// image instead of being read from a wrapped position.
TEST(FetchRow, RowBeyondFourGiBEndsTheImageInsteadOfWrapping) {
    const Format f{8, 0};
    const uint32_t width = 65535;  // stored rows of 2^16 bytes
    const Image two = RandomImage(f, width, 2, 10);
    Decoder d(f, width, 70000, false, StoreImage(two, f, width, false, [](int, uint32_t) { return 0; }));
    d.ChangeRecord([](SaveRecord& r) { r.rowIndex = 65537; });  // at 2^32 + 2^16, which wraps to row 1
    d.Read();
    EXPECT_EQ(d.Rows().size(), 0u);
    EXPECT_EQ(d.Count(Rtn::BailOut), 0u);
    EXPECT_EQ(d.session.host.events.back().a[0], kBreakNoMoreRows);
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 0u);
}

TEST(FetchRow, RowEndingAtFourGiBIsStillRead) {
    const Format f{8, 0};
    Decoder d(f, 65535, 70000, false, Bytes(10));
    StreamState& s = d.state();
    RowSource& source = Rows(&s).source[0];
    RowProbe::PredictRow(source, 65535);
    EXPECT_EQ(source.Fetch(&s, 65535).outcome, RowOutcome::Missing);  // ends at exactly 2^32: read, data short
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 1u);
    RowProbe::PredictRow(source, 65536);
    EXPECT_EQ(source.Fetch(&s, 65536).outcome, RowOutcome::Missing);  // would end past 2^32: not read
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 1u);
}

// A decompressing stream whose seeks fail from the n-th on, leaving it back at the start.
struct FailingSeeks {
    HostIo io;  // first: the filter sees the record's address as a HostIo
    HostIo* inner;
    uint32_t seeksLeft;
    static FailingSeeks* Of(HostIo* io) { return reinterpret_cast<FailingSeeks*>(io); }
    static int32_t Read(HostIo* io, void* b, uint32_t n, uint32_t* got) { HostIo* in = Of(io)->inner; return in->read(in, b, n, got); }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
        HostIo* in = Of(io)->inner;
        if (Of(io)->seeksLeft == 0) {
            in->seek(in, kSeekAbsolute, 0);
            return -5;
        }
        --Of(io)->seeksLeft;
        return in->seek(in, mode, offset);
    }
};

// A row is never read from wherever a failed seek left the stream: the image ends
// with the rows before it and a bail-out, in plain and interlaced images alike.
TEST(FetchRow, FailedSeekEndsTheImageWithABailOut) {
    const Format f{8, 0};
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const uint32_t w = 4, h = 40;
        const Image image = RandomImage(f, w, h, 17);
        Decoder d(f, w, h, interlaced, StoreImage(image, f, w, interlaced));
        FailingSeeks failing{};
        failing.io = *d.inflated;
        failing.io.read = FailingSeeks::Read;
        failing.io.seek = FailingSeeks::Seek;
        failing.inner = d.inflated;
        // Plain: the first strip's one seek. Interlaced: row 0's passes 1, 4 and 6
        // (pass 2 is empty at width 4), so row 1's pass 7 is the first to fail.
        failing.seeksLeft = interlaced ? 3 : 1;
        AdoptDecompressedStream(&d.state(), &failing.io, /*imageDataFound=*/true);
        d.Read();  // every row until the failure, in one call
        const std::vector<Delivered> rows = d.Rows();
        const std::vector<Delivered> all = Expected(image, f, w);
        const size_t before = interlaced ? 1 : StripCapacity(w, h);
        ASSERT_EQ(rows.size(), before);
        EXPECT_EQ(rows, std::vector<Delivered>(all.begin(), all.begin() + static_cast<long>(before)));
        EXPECT_EQ(d.Count(Rtn::BailOut), 1u);
        AdoptDecompressedStream(&d.state(), d.inflated, /*imageDataFound=*/true);
    }
}

TEST(FetchPassRow, PassRowBeyondFourGiBIsNotReadFromAWrappedPosition) {
    const Format f{8, 0};
    const Image image = RandomImage(f, 4, 4, 11);
    Decoder d(f, 4, 4, true, StoreImage(image, f, 4, true));
    StreamState& s = d.state();
    PassRowPointers rows = {};
    for (uint64_t offset : {uint64_t{1} << 32, (uint64_t{1} << 32) - 4, UINT64_MAX - 2}) {
        RowProbe::PlaceData(Rows(&s).source[6], offset);  // wrapped, 2^32 would be row 0 of pass 0
        EXPECT_EQ(FetchPassRow(6, &s, rows), RowOutcome::Missing) << offset;
    }
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 0u);
    RowProbe::PlaceData(Rows(&s).source[0], 0);
    d.ChangeRecord([](SaveRecord& r) { r.passRowIndex[0] = 0xFFFFFFFF; });  // far beyond, still no wrap
    EXPECT_EQ(FetchPassRow(0, &s, rows), RowOutcome::Missing);
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 0u);
}

TEST(FetchPassRow, PassWithoutPixelsSucceedsWithoutReading) {
    const Format f{8, 0};
    const Image image = RandomImage(f, 4, 2, 12);
    Decoder d(f, 4, 2, true, StoreImage(image, f, 4, true));
    StreamState& s = d.state();
    ASSERT_EQ(Rows(&s).source[1].RowBytes(), 0u);
    PassRowPointers rows = {};
    EXPECT_EQ(FetchPassRow(1, &s, rows), RowOutcome::Fetched);
    EXPECT_EQ(BaseStreamStats(d.inflated)->reads, 0u);
    EXPECT_EQ(BaseStreamStats(d.inflated)->seeks, 0u);
}

// Which passes each output row fetched, seen through the pass counters.
TEST(FetchRow, InterlacedRowsFetchTheirPassesAndOnlyThose) {
    const Format f{1, 0};
    const Image image = RandomImage(f, 5, 1, 13);
    Decoder d(f, 5, 1, true, StoreImage(image, f, 5, true));
    d.ReadToEnd();
    EXPECT_EQ(d.Rows(), Expected(image, f, 5));
    const uint32_t expected[7] = {1, 1, 0, 1, 0, 1, 0};  // height 1: passes 2, 4, 6 never fetched
    for (int p = 0; p < 7; ++p) EXPECT_EQ(d.state().save.passRowIndex[p], expected[p]) << p;
}

// Passes 1 and 2 come, pass 4 does not: none is advanced, so a later call fetches
// the row again from the same pass rows.
TEST(FetchRow, FailedPassLeavesEveryPassOfTheRowWhereItStood) {
    const Format f{8, 0};
    const Image image = RandomImage(f, 8, 8, 14);
    Bytes stored = StoreImage(image, f, 8, true);
    Decoder d(f, 8, 8, true, Bytes(stored.begin(), stored.begin() + 7));  // pass 3 starts at byte 7
    StreamState& s = d.state();
    const uint8_t* data = nullptr;
    EXPECT_EQ(FetchInterlacedRow(0, &s, &data), RowOutcome::Missing);
    for (int p = 0; p < 7; ++p) EXPECT_EQ(s.save.passRowIndex[p], 0u) << p;
    EXPECT_EQ(s.save.rowIndex, 0u);
}

// Rows are unfiltered in strips and delivered from them: a read call allocates
// nothing but its row-cache entry (and now and then a larger table of entries),
// whatever the format, and every row is the image's across the strips' ends.
TEST(StripPolicy, ReadsAllocateOnlyTheirCacheEntries) {
    const Format formats[] = {{1, 0}, {4, 3}, {8, 0}, {8, 2}, {2, 0}, {2, 3}, {16, 0}, {8, 4}, {8, 6}, {16, 6}};
    for (const Format f : formats) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(f.bitDepth) + "/" + std::to_string(f.colorType) +
                         (interlaced ? " interlaced" : ""));
            const uint32_t w = 6, h = 37;  // strips of several rows end inside the image
            const Image image = RandomImage(f, w, h, 15);
            Decoder d(f, w, h, interlaced, StoreImage(image, f, w, interlaced));
            d.session.host.rowsPerCall = 1;
            uint64_t tables = 0;
            for (uint32_t y = 0; y < h; ++y) {
                const uint64_t before = HeapAllocationCount();
                d.Read();
                const uint64_t made = HeapAllocationCount() - before;
                EXPECT_LE(made, y + 1 < h ? 2u : 0u) << y;
                if (made == 2) ++tables;
            }
            EXPECT_LE(tables, 4u);  // a table of 8 slots, doubled as the calls fill it
            EXPECT_EQ(d.Rows(), Expected(image, f, w));
        }
    }
}

// Gamma maps interlaced rows that are not palette rows: every byte of 8-bit and wider
// pixels, 4-bit values through the 4-bit table; 1- and 2-bit pixels and all
// non-interlaced rows are left alone.
Image Mapped(const Image& image, Format f, uint32_t width, const uint8_t* table4, const uint8_t* table8) {
    Image out = image;
    if (f.colorType == 3 || f.bitDepth < 4) return out;
    for (Bytes& row : out) {
        if (f.bitDepth > 4) {
            for (uint8_t& b : row) b = table8[b];
            continue;
        }
        Bytes mapped(row.size(), 0);  // padding bits stay clear
        for (uint32_t x = 0; x < width; ++x) PutPixel(mapped, x, 4, {table4[GetPixel(row, x, 4)[0]]});
        row = mapped;
    }
    return out;
}

TEST(AssembleInterlacedRow, GammaOnlyWhereItApplies) {
    static uint8_t table8[256], table4[16];
    for (int i = 0; i < 256; ++i) table8[i] = static_cast<uint8_t>(i * 7 + 3);
    for (int i = 0; i < 16; ++i) table4[i] = static_cast<uint8_t>((i * 5 + 1) & 15);
    const Format formats[] = {{8, 6}, {16, 0}, {16, 4}, {4, 0}, {8, 2}, {2, 0}, {1, 0}, {8, 3}, {2, 3}};
    for (Format f : formats)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(f.bitDepth) + "/" + std::to_string(f.colorType) +
                         (interlaced ? " interlaced" : ""));
            const uint32_t w = 7, h = 6;
            const Image image = RandomImage(f, w, h, 16);
            Decoder d(f, w, h, interlaced, StoreImage(image, f, w, interlaced));
            AdoptGammaTables(&d.state(), 1, table4, table8);
            d.ReadToEnd();
            const Image seen = interlaced ? Mapped(image, f, w, table4, table8) : image;
            EXPECT_EQ(d.Rows(), Expected(seen, f, w));
        }
}

TEST(DeliverRow, OnePixelTwoBitRowIsWidenedToTwoBytes) {
    const Format f{2, 0};
    Decoder d(f, 1, 1, false, Bytes{0, 0xC0});
    d.session.host.header.bitsPerPixel = 16;  // let the host copy both bytes
    d.Read();
    ASSERT_EQ(d.Rows().size(), 1u);
    EXPECT_EQ(d.Rows()[0].row, (Bytes{0xF0, 0x00}));
}

}  // namespace
