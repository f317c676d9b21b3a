// Scanline delivery through VwStreamRead over a stream state set up by hand.
#include <gtest/gtest.h>

#include "decode/deliver.h"
#include "decode/resume.h"
#include "tests/decode/decode_fixture.h"

namespace {

using namespace decodetest;

struct Shape {
    uint32_t width, height;
};

const Format kFormats[] = {
    {1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2}, {1, 3}, {2, 3},
    {4, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6}, {16, 6},
};
const Shape kShapes[] = {{1, 1}, {1, 9}, {5, 3}, {4, 8}, {9, 10}, {17, 13}, {33, 5}};

std::string Name(Format f, Shape s, bool interlaced) {
    return "depth " + std::to_string(f.bitDepth) + " type " + std::to_string(f.colorType) + " " +
           std::to_string(s.width) + "x" + std::to_string(s.height) + (interlaced ? " interlaced" : "");
}

// Every format and a spread of sizes, every filter type in play, both storage orders,
// over plain stored rows and the host's decompressing stream: the host receives the
// image's rows in its layouts, and the stream frees all it took.
TEST(StreamRead, DeliversEveryFormatAndShapeInTheHostLayout) {
    for (Format f : kFormats)
        for (Shape shape : kShapes)
            for (bool interlaced : {false, true}) {
                SCOPED_TRACE(Name(f, shape, interlaced));
                const Image image = RandomImage(f, shape.width, shape.height, shape.width * 31 + shape.height);
                const uint64_t live = HeapLiveBlocks();
                const int64_t streams = LiveInflateStreams();
                {
                    const Source source = (shape.width + interlaced) % 2 ? Source::Inflated : Source::Plain;
                    Decoder d(f, shape.width, shape.height, interlaced, StoreImage(image, f, shape.width, interlaced),
                              {}, source);
                    d.session.host.rowsPerCall = 3;
                    d.ReadToEnd();
                    EXPECT_EQ(d.Rows(), Expected(image, f, shape.width));
                    EXPECT_EQ(d.Count(Rtn::BailOut), 0u);
                    for (const Event& e : d.session.host.events) {
                        if (e.rtn != Rtn::PutAlphaScanLine) continue;
                        EXPECT_EQ(e.a[0], f.colorType == 6 ? 1u : 32u);
                    }
                    d.Close();
                    EXPECT_EQ(HeapLiveBlocks(), live + 1);  // the instance block alone
                    EXPECT_EQ(LiveInflateStreams(), streams);
                }
                EXPECT_EQ(HeapLiveBlocks(), live);
            }
}

// The exact host calls of a short image read in calls of two rows.
TEST(StreamRead, BreakCodesEndEachCallAndTheImage) {
    const Format f{8, 0};
    const Image image = RandomImage(f, 3, 3, 1);
    Decoder d(f, 3, 3, false, StoreImage(image, f, 3, false));
    d.session.host.rowsPerCall = 2;
    for (int call = 0; call < 4; ++call) d.Read();
    std::vector<std::pair<Rtn, uint32_t>> calls;
    for (const Event& e : d.session.host.events) calls.push_back({e.rtn, e.a[0]});
    const std::vector<std::pair<Rtn, uint32_t>> expected = {
        {Rtn::PutScanLine, 0}, {Rtn::PutBreak, 8}, {Rtn::PutScanLine, 0}, {Rtn::PutBreak, 8},  // call 1
        {Rtn::PutScanLine, 0}, {Rtn::PutBreak, 8}, {Rtn::PutBreak, 2},                          // call 2
        {Rtn::PutBreak, 2},                                                                      // call 3
        {Rtn::PutBreak, 2},                                                                      // call 4
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(d.state().save.readCount, 4u);
    EXPECT_EQ(d.state().save.rowIndex, 3u);
    for (const Event& e : d.session.host.events) {
        EXPECT_EQ(e.u2, RecordingHost::kUser2);
        if (e.rtn == Rtn::PutBreak) {
            EXPECT_EQ(e.a[1], 0u);
        }
    }
}

TEST(StreamRead, HostThatNeverBreaksGetsTheWholeImageInOneCall) {
    const Format f{8, 2};
    const Image image = RandomImage(f, 4, 6, 2);
    Decoder d(f, 4, 6, true, StoreImage(image, f, 4, true));
    d.Read();
    EXPECT_EQ(d.Rows(), Expected(image, f, 4));
    EXPECT_EQ(d.Count(Rtn::PutBreak), 7u);
    EXPECT_EQ(d.session.host.events.back().a[0], kBreakNoMoreRows);
}

// The end of the rows is signalled until the host answers nonzero: a host must end
// the call on code 2, which is why every host here does.
uint32_t g_endBreaks = 0;
uint16_t EndsOnThirdEndOfRows(uint16_t code, uint32_t, uint64_t, uint64_t) {
    if (code != kBreakNoMoreRows) return 0;
    return ++g_endBreaks >= 3 ? 1 : 0;
}

TEST(StreamRead, EndOfRowsIsRepeatedUntilTheHostEndsTheCall) {
    const Format f{8, 0};
    Decoder d(f, 2, 2, false, StoreImage(RandomImage(f, 2, 2, 3), f, 2, false));
    d.session.api.setSoRtn(kIdPutBreak, reinterpret_cast<SoRoutine>(&EndsOnThirdEndOfRows), d.session.instance);
    g_endBreaks = 0;
    d.Read();
    EXPECT_EQ(g_endBreaks, 3u);
    EXPECT_EQ(d.Rows().size(), 2u);
}

// The call count bounds no delivery: a host reading a row per call gets every row,
// and a record with any call count reads on from the rows it names.
TEST(StreamRead, RowsKeepComingWhateverTheCallCount) {
    const Format f{1, 0};
    const uint32_t height = 2050;
    const Image image = RandomImage(f, 1, height, 4);
    Decoder d(f, 1, height, false, StoreImage(image, f, 1, false));
    d.session.host.rowsPerCall = 1;
    for (uint32_t call = 0; call <= height; ++call) d.Read();
    EXPECT_EQ(d.Rows(), Expected(image, f, 1));
    EXPECT_EQ(d.state().save.readCount, height + 1);
    EXPECT_EQ(d.session.host.events.back().a[0], kBreakNoMoreRows);

    for (const uint32_t count : {2049u, 0xFFFFFFFFu}) {
        d.ChangeRecord([count](SaveRecord& r) {
            r.readCount = count;
            r.rowIndex = 3;
        });
        const size_t before = d.session.host.events.size();
        d.Read();
        EXPECT_EQ(d.Rows(before), Expected({image[3]}, f, 1)) << count;
        EXPECT_EQ(d.Count(Rtn::BailOut, before), 0u);
    }
}

// Calls refused before any row work: break code 2 and nothing else changes.
struct RefusalCase {
    const char* name;
    void (*spoil)(Decoder&);
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SendOnlyBreakCodeTwo) {
    const Format f{8, 0};
    Decoder d(f, 2, 2, false, StoreImage(RandomImage(f, 2, 2, 5), f, 2, false));
    GetParam().spoil(d);
    HostIo* marker = reinterpret_cast<HostIo*>(&d);
    const SaveRecord before = d.state().save;
    for (int call = 0; call < 2; ++call) d.session.api.streamRead(marker, d.session.instance);
    ASSERT_EQ(d.session.host.events.size(), 2u);
    for (const Event& e : d.session.host.events) {
        EXPECT_EQ(e.rtn, Rtn::PutBreak);
        EXPECT_EQ(e.a[0], kBreakNoMoreRows);
    }
    EXPECT_EQ(std::memcmp(&before, &d.state().save, sizeof(SaveRecord)), 0);
    EXPECT_NE(d.state().hostIo, marker);
}

INSTANTIATE_TEST_SUITE_P(
    Entry, Refusals,
    ::testing::Values(
        RefusalCase{"NoImageData", [](Decoder& d) { AdoptDecompressedStream(&d.state(), d.inflated, /*imageDataFound=*/false); }},
        RefusalCase{"RowsNotReady", [](Decoder& d) { ReleaseRows(&d.state()); }},
        RefusalCase{"NoDecompressedStream",
                    [](Decoder& d) { AdoptDecompressedStream(&d.state(), nullptr, /*imageDataFound=*/true); }}),
    [](const auto& info) { return info.param.name; });

// How the image ends when the data do not hold every row.
struct EndCase {
    const char* name;
    bool interlaced;
    uint32_t keepBytes;  // of the stored data (UINT32_MAX: all)
    StreamFaults faults;
    uint32_t rowsDelivered;
    bool bailOut;     // error 9 rather than an early end
    bool entrySaved;  // a bail-out keeps the rows decoded before it
};

class Endings : public ::testing::TestWithParam<EndCase> {};

TEST_P(Endings, EndAsTheFailureTableSays) {
    const EndCase& c = GetParam();
    const Format f{8, 0};
    const uint32_t w = 4, h = 10;
    const Image image = RandomImage(f, w, h, 6);
    Bytes stored = StoreImage(image, f, w, c.interlaced);
    if (c.keepBytes < stored.size()) stored.resize(c.keepBytes);
    Decoder d(f, w, h, c.interlaced, stored, c.faults);
    d.Read();
    std::vector<Delivered> expected = Expected(image, f, w);
    expected.resize(c.rowsDelivered);
    EXPECT_EQ(d.Rows(), expected);
    EXPECT_EQ(d.Count(Rtn::BailOut), c.bailOut ? 1u : 0u);
    EXPECT_EQ(d.state().save.readCount, 1u);
    EXPECT_EQ(d.state().save.rowIndex, c.rowsDelivered);
    const Event& last = d.session.host.events.back();
    if (c.bailOut) {
        EXPECT_EQ(last.rtn, Rtn::BailOut);
        EXPECT_EQ(last.a[0], 9u);
        EXPECT_EQ(RowCacheEntries(&d.state()), c.entrySaved ? 1u : 0u);
    } else {
        EXPECT_EQ(last.rtn, Rtn::PutBreak);
        EXPECT_EQ(last.a[0], kBreakNoMoreRows);
        EXPECT_EQ(RowCacheEntries(&d.state()), 0u);
    }
    // Later calls deliver nothing more and end the same way.
    const size_t before = d.session.host.events.size();
    d.Read();
    EXPECT_EQ(d.Rows(before).size(), 0u);
    EXPECT_EQ(d.Count(Rtn::BailOut, before), c.bailOut ? 1u : 0u);
    EXPECT_EQ(d.state().save.readCount, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Data, Endings,
    ::testing::Values(
        EndCase{"DataStopAfterFifthRow", false, 5 * 5, {}, 5, false, false},
        EndCase{"RowOneByteShort", false, 6 * 5 - 1, {}, 5, false, false},
        EndCase{"FirstRowMissing", false, 0, {}, 0, true, false},
        EndCase{"FirstRowShort", false, 4, {}, 0, true, false},
        EndCase{"ReadErrorAtLaterRow", false, UINT32_MAX, {0, 5 * 5 + 2, -5, false}, 5, true, true},
        EndCase{"ReadErrorAtFirstRow", false, UINT32_MAX, {0, 1, -5, false}, 0, true, false},
        // Interlaced 4x10 grey: passes 0, 2, 3, 4, 5, 6 start at 0, 4, 6, 12, 18, 33.
        EndCase{"InterlacedPassSixEnds", true, 33 + 5 * 3, {}, 7, false, false},
        EndCase{"InterlacedReadErrorIsTold", true, UINT32_MAX, {0, 33 + 5 * 2 + 1, -5, false}, 5, true, true},
        // Pass 0's first row comes, pass 3's does not: no pass advances, so no row lies
        // before where the passes stand and there is nothing to keep.
        EndCase{"InterlacedFirstRowFails", true, 3, {}, 0, true, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
