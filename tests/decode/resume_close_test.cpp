// Returning to a saved point, heap refusals during reads, read positions and close.
#include <gtest/gtest.h>

#include "decode/deliver.h"
#include "png/image_data_stream.h"
#include "tests/support/fake_stream.h"
#include "tests/decode/decode_fixture.h"

namespace {

using namespace decodetest;

struct FormatCase {
    Format f;
    bool interlaced;
};

std::string Name(const FormatCase& c) {
    return std::to_string(c.f.bitDepth) + "/" + std::to_string(c.f.colorType) + (c.interlaced ? " interlaced" : "");
}

const FormatCase kResumeCases[] = {
    {{8, 2}, false}, {{8, 2}, true}, {{16, 6}, false}, {{16, 6}, true}, {{2, 0}, false},
    {{2, 0}, true},  {{4, 3}, false}, {{4, 3}, true},  {{8, 4}, true},  {{1, 0}, true},
};

// A save record taken before the third call, written back after the last row, makes
// the next call deliver exactly what the third call delivered, and the rest follows.
TEST(Resume, SavedPointBeforeTheThirdCallRedeliversItsRows) {
    for (const FormatCase& c : kResumeCases) {
        SCOPED_TRACE(Name(c));
        const uint32_t w = 11, h = 17;
        const Image image = RandomImage(c.f, w, h, 21);
        Decoder d(c.f, w, h, c.interlaced, StoreImage(image, c.f, w, c.interlaced), {}, Source::Inflated);
        d.session.host.rowsPerCall = 3;
        d.Read();
        d.Read();
        SaveRecord saved;
        d.session.api.getData(&saved, d.session.instance);
        const size_t third = d.session.host.events.size();
        d.Read();
        const std::vector<Delivered> thirdRows = d.Rows(third);
        ASSERT_EQ(thirdRows.size(), 3u);
        d.ReadToEnd();
        EXPECT_EQ(d.Rows(), Expected(image, c.f, w));

        d.session.api.setData(&saved, d.session.instance);
        d.session.api.streamSeek(nullptr, d.session.instance);
        const size_t again = d.session.host.events.size();
        d.Read();
        EXPECT_EQ(d.Rows(again), thirdRows);
        d.ReadToEnd();
        std::vector<Delivered> rest = Expected(image, c.f, w);
        rest.erase(rest.begin(), rest.begin() + 6);
        EXPECT_EQ(d.Rows(again), rest);
    }
}

// Every call of an image taller than a strip, repeated from its save record in an
// order that goes back and forth across the strips, delivers what it delivered the
// first time: rows still in a strip and rows fetched again agree.
TEST(Resume, EveryCallRepeatsInAnyOrder) {
    for (const FormatCase& c : kResumeCases) {
        SCOPED_TRACE(Name(c));
        const uint32_t w = 7, h = 37;
        const Image image = RandomImage(c.f, w, h, 27);
        Decoder d(c.f, w, h, c.interlaced, StoreImage(image, c.f, w, c.interlaced), {}, Source::Inflated);
        d.session.host.rowsPerCall = 2;
        std::vector<SaveRecord> saved;
        std::vector<std::vector<Delivered>> delivered;
        for (uint32_t call = 0; call * 2 < h; ++call) {
            SaveRecord rec;
            d.session.api.streamTell(nullptr, d.session.instance);
            d.session.api.getData(&rec, d.session.instance);
            saved.push_back(rec);
            const size_t from = d.session.host.events.size();
            d.Read();
            delivered.push_back(d.Rows(from));
        }
        ASSERT_EQ(d.Rows(), Expected(image, c.f, w));
        std::vector<size_t> order(saved.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 7) % order.size();  // 7 is prime to 19
        for (size_t k : order) {
            d.session.api.setData(&saved[k], d.session.instance);
            d.session.api.streamSeek(nullptr, d.session.instance);
            const size_t from = d.session.host.events.size();
            d.Read();
            EXPECT_EQ(d.Rows(from), delivered[k]) << "call " << k;
        }
    }
}

// Back to the record of a fresh section: row 0 again, no restore, and passes whose
// previous rows still hold the first reading decode the same.
TEST(Resume, SavedPointAtTheStartDecodesTheImageAgain) {
    for (const FormatCase& c : kResumeCases) {
        SCOPED_TRACE(Name(c));
        const uint32_t w = 9, h = 12;
        const Image image = RandomImage(c.f, w, h, 22);
        Decoder d(c.f, w, h, c.interlaced, StoreImage(image, c.f, w, c.interlaced));
        SaveRecord start;
        d.session.api.getData(&start, d.session.instance);
        d.session.host.rowsPerCall = 5;
        d.ReadToEnd();
        d.session.api.setData(&start, d.session.instance);
        const size_t again = d.session.host.events.size();
        d.ReadToEnd();
        EXPECT_EQ(d.Rows(again), Expected(image, c.f, w));
    }
}

const FormatCase kHeapCases[] = {
    {{8, 0}, false}, {{8, 6}, false}, {{16, 0}, false}, {{2, 3}, false},
    {{8, 2}, true},  {{8, 4}, true},  {{4, 0}, true},
};

// Every allocation of a read, refused in turn: error 9 is reported once, no row is
// lost or repeated by the reads that follow, and close gives every block back.
TEST(HeapRefusal, EachAllocationOfAReadIsReportedAndLeaksNothing) {
    for (const FormatCase& c : kHeapCases) {
        const uint32_t w = 10, h = 9;
        const Image image = RandomImage(c.f, w, h, 23);
        const Bytes stored = StoreImage(image, c.f, w, c.interlaced);
        for (uint32_t call = 1; call <= 2; ++call) {
            uint64_t allocations = 0;
            {
                Decoder dry(c.f, w, h, c.interlaced, stored);
                dry.session.host.rowsPerCall = 2;
                for (uint32_t k = 1; k < call; ++k) dry.Read();
                const uint64_t before = HeapAllocationCount();
                dry.Read();
                allocations = HeapAllocationCount() - before;
            }
            ASSERT_GT(allocations, 0u);
            for (uint64_t n = 1; n <= allocations; ++n) {
                SCOPED_TRACE(Name(c) + " call " + std::to_string(call) + " allocation " + std::to_string(n));
                const uint64_t live = HeapLiveBlocks();
                {
                    Decoder d(c.f, w, h, c.interlaced, stored);
                    d.session.host.rowsPerCall = 2;
                    for (uint32_t k = 1; k < call; ++k) d.Read();
                    const size_t from = d.session.host.events.size();
                    HeapFailAllocationAt(n);
                    d.Read();
                    HeapFailAllocationAt(0);
                    EXPECT_EQ(d.Count(Rtn::BailOut, from), 1u);
                    EXPECT_EQ(d.state().save.readCount, call);
                    d.ReadToEnd();
                    EXPECT_EQ(d.Rows(), Expected(image, c.f, w));
                    d.Close();
                    EXPECT_EQ(HeapLiveBlocks(), live + 1);
                }
                EXPECT_EQ(HeapLiveBlocks(), live);
            }
        }
    }
}

// A fault of the decompressing stream, at the failOperation-th operation once or in
// reads that succeed with nothing once stallAfterBytes came, lifted after two calls.
struct StreamFault {
    uint64_t failOperation = 0;
    uint64_t stallAfterBytes = UINT64_MAX;
};

// The host reads two calls with the fault, then on to the end; `operations`: those
// the stream saw. Returns the rows it received.
std::vector<Delivered> ReadOnAfter(const StreamFault& fault, Format f, uint32_t w, uint32_t h, bool interlaced,
                                   const Bytes& stored, uint64_t* operations = nullptr) {
    Decoder d(f, w, h, interlaced, stored);
    FakeStream fake(d.inflated);
    fake.failOperation = fault.failOperation;
    fake.stallAfterBytes = fault.stallAfterBytes;
    AdoptDecompressedStream(&d.state(), fake.io(), /*imageDataFound=*/true);
    d.session.host.rowsPerCall = 2;
    d.ReadToEnd(/*calls=*/2);
    fake.stallAfterBytes = UINT64_MAX;
    d.ReadToEnd();
    if (operations) *operations = fake.operations;
    EXPECT_LE(d.Count(Rtn::BailOut), 2u);
    AdoptDecompressedStream(&d.state(), d.inflated, /*imageDataFound=*/true);
    return d.Rows();
}

// Each operation on the decompressing stream fails once, and in turn it stalls after
// each byte; the host reads on after the bail-out or the early end: it gets every row
// of the image once, none lost, repeated or assembled from other rows' pass rows, in
// plain and interlaced images alike.
TEST(HostFault, ReadsAfterAFailureOrAStallGoOnWithTheImagesRows) {
    const Format f{8, 0};
    const uint32_t w = 9, h = 12;
    const Image image = RandomImage(f, w, h, 28);
    for (bool interlaced : {false, true}) {
        const Bytes stored = StoreImage(image, f, w, interlaced);
        uint64_t operations = 0;
        EXPECT_EQ(ReadOnAfter({}, f, w, h, interlaced, stored, &operations), Expected(image, f, w));
        ASSERT_GT(operations, 0u);
        std::vector<StreamFault> faults;
        for (uint64_t k = 1; k <= operations; ++k) faults.push_back({k, UINT64_MAX});
        for (uint64_t n = 0; n < stored.size(); ++n) faults.push_back({0, n});
        for (const StreamFault& fault : faults) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + ", operation " +
                         std::to_string(fault.failOperation) + " fails, stall after " +
                         std::to_string(fault.stallAfterBytes));
            EXPECT_EQ(ReadOnAfter(fault, f, w, h, interlaced, stored), Expected(image, f, w));
        }
    }
}

int g_closes = 0;
int32_t CountingClose(HostIo*) {
    ++g_closes;
    return 0;
}

void ExpectEveryPointerEmpty(const StreamState& s) {
    EXPECT_EQ(s.scratch, nullptr);
    EXPECT_EQ(Rows(&s).rowBuffer, nullptr);
    EXPECT_EQ(Rows(&s).alphaRow, nullptr);
    EXPECT_EQ(s.inflated, nullptr);
    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
        EXPECT_EQ(RowProbe::Strip(Rows(&s).source[p]), nullptr);
        EXPECT_EQ(RowProbe::PreviousRow(Rows(&s).source[p]), nullptr);
    }
    EXPECT_EQ(RowProbe::Slots(Rows(&s).cache), nullptr);
    EXPECT_EQ(RowProbe::SlotCount(Rows(&s).cache), 0u);
}

TEST(StreamClose, FreesEverythingOnceAndASecondCloseNothing) {
    for (const FormatCase& c : kHeapCases) {
        SCOPED_TRACE(Name(c));
        const uint64_t live = HeapLiveBlocks();
        const Image image = RandomImage(c.f, 9, 9, 24);
        Decoder d(c.f, 9, 9, c.interlaced, StoreImage(image, c.f, 9, c.interlaced));
        d.inflated->close = CountingClose;
        d.session.host.rowsPerCall = 2;
        d.Read();
        d.Read();  // caches in use, strips part-way through
        g_closes = 0;
        d.Close();
        EXPECT_EQ(g_closes, 1);
        EXPECT_EQ(HeapLiveBlocks(), live + 1);
        ExpectEveryPointerEmpty(d.state());
        d.Close();
        EXPECT_EQ(g_closes, 1);
        EXPECT_EQ(HeapLiveBlocks(), live + 1);
    }
}

// Strips part-way through, and the rows before them kept, are freed once.
TEST(StreamClose, BuffersInUseMidStripAreFreedOnce) {
    const uint64_t live = HeapLiveBlocks();
    const Format f{8, 0};
    Decoder d(f, 9, 9, true, StoreImage(RandomImage(f, 9, 9, 25), f, 9, true));
    StreamState& s = d.state();
    d.session.host.rowsPerCall = 1;
    for (int call = 0; call < 3; ++call) d.Read();
    d.Close();
    EXPECT_EQ(HeapLiveBlocks(), live + 1);
    ExpectEveryPointerEmpty(s);
}

TEST(StreamClose, ReadAfterCloseIsRefused) {
    const Format f{8, 0};
    Decoder d(f, 4, 4, false, StoreImage(RandomImage(f, 4, 4, 26), f, 4, false));
    d.session.host.rowsPerCall = 1;
    d.Read();
    d.Close();
    const SaveRecord before = d.state().save;
    const size_t from = d.session.host.events.size();
    d.Read();
    ASSERT_EQ(d.session.host.events.size(), from + 1);
    EXPECT_EQ(d.session.host.events.back().a[0], kBreakNoMoreRows);
    EXPECT_EQ(std::memcmp(&before, &d.state().save, sizeof(SaveRecord)), 0);
}

TEST(ReadPositions, TellNotesAndSeekRestoresTheHostStreamPosition) {
    const Format f{8, 0};
    {
        Session fresh(StaticFilterApi());
        EXPECT_EQ(fresh.api.streamTell(nullptr, fresh.instance), 1);  // no host stream recorded yet
        EXPECT_EQ(fresh.instance->state.save.savedPosition, 0u);
    }
    Decoder d(f, 2, 2, false, StoreImage(RandomImage(f, 2, 2, 27), f, 2, false));
    FilterInstance* in = d.session.instance;

    HostIo* file = OpenMemoryStream(Bytes(100));
    d.session.host.rowsPerCall = 1;
    d.session.api.streamRead(file, in);  // records the host stream
    ASSERT_EQ(d.state().hostIo, file);
    file->seek(file, kSeekAbsolute, 37);
    EXPECT_EQ(d.session.api.streamTell(nullptr, in), 0);
    EXPECT_EQ(d.state().save.savedPosition, 37u);
    file->seek(file, kSeekAbsolute, 90);
    EXPECT_EQ(d.session.api.streamSeek(nullptr, in), 0);
    uint32_t position = 0;
    file->tell(file, &position);
    EXPECT_EQ(position, 37u);

    BaseStreamFaults(file)->failTell = true;  // a tell that writes nothing notes 0
    EXPECT_EQ(d.session.api.streamTell(nullptr, in), 0);
    EXPECT_EQ(d.state().save.savedPosition, 0u);
    d.Close();
    CloseBaseStream(file);
}

}  // namespace
