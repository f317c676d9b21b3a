// Whole files through VwStreamOpen, VwStreamSection and VwStreamRead, as a host
// drives them: storage orders, resuming from a save record, limits, endings, heap
// refusals and refused reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "decode/resume.h"
#include "host/inflate_stream.h"
#include "tests/decode/decode_fixture.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace decodetest;

struct PngImage {
    Format f;
    uint32_t width, height;
    Image image;
};

PngImage Picture(Format f, uint32_t width, uint32_t height, uint32_t seed) {
    return {f, width, height, RandomImage(f, width, height, seed)};
}

// A file holding `stored` as image data (IDAT chunks of `split` bytes); palette
// images get a full palette, so every index lies within it.
Bytes PngFile(const PngImage& p, bool interlaced, const Bytes& stored, size_t split = 29) {
    PngBuilder b;
    b.Ihdr(p.width, p.height, p.f.bitDepth, p.f.colorType, interlaced ? 1 : 0);
    if (p.f.colorType == 3) {
        Bytes palette;
        for (uint32_t i = 0; i < (1u << p.f.bitDepth); ++i) palette.insert(palette.end(), {uint8_t(i), 7, uint8_t(~i)});
        b.Chunk("PLTE", palette);
    }
    b.Chunk("tEXt", {'C', 0, 'x'});
    return b.Idat(stored, split).Iend().Build();
}

Bytes PngFile(const PngImage& p, bool interlaced) {
    return PngFile(p, interlaced, StoreImage(p.image, p.f, p.width, interlaced));
}

// One file in a session that ends, whatever the test does, with every stream closed.
class FileRun {
public:
    explicit FileRun(Bytes file) : session(StaticFilterApi()), io(OpenMemoryStream(std::move(file))) {}
    ~FileRun() {
        session.Close();
        CloseBaseStream(io);
    }
    FileRun(const FileRun&) = delete;
    FileRun& operator=(const FileRun&) = delete;

    uint16_t Open() { return session.Open(io); }
    void Start() {
        ASSERT_EQ(Open(), kStatusOk);
        ASSERT_EQ(session.Section(), kStatusOk);
    }
    uint16_t Read() { return session.Read(); }
    void ReadToEnd() { ReadUntilEnd(session); }
    size_t Mark() const { return session.host.events.size(); }
    std::vector<Delivered> Rows(size_t from = 0) const { return RowsOf(session.host, from); }
    size_t Count(Rtn r, size_t from = 0) const { return CountOf(session.host, r, from); }
    const StreamState& State() const { return session.instance->state; }

    Session session;
    HostIo* io;
};

const Format kFormats[] = {
    {1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2}, {1, 3}, {2, 3},
    {4, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6}, {16, 6},
};

std::string Name(Format f) { return std::to_string(f.bitDepth) + "/" + std::to_string(f.colorType); }

// The same image stored both ways gives the same rows, and they are the image's.
TEST(EndToEnd, InterlacedAndNonInterlacedFilesGiveTheSameRows) {
    const struct {
        uint32_t w, h;
    } shapes[] = {{1, 1}, {3, 2}, {5, 9}, {16, 16}, {21, 11}};
    for (Format f : kFormats)
        for (const auto& shape : shapes) {
            SCOPED_TRACE(Name(f) + " " + std::to_string(shape.w) + "x" + std::to_string(shape.h));
            const PngImage p = Picture(f, shape.w, shape.h, shape.w + 100 * shape.h);
            std::vector<Delivered> rows[2];
            for (bool interlaced : {false, true}) {
                FileRun run(PngFile(p, interlaced));
                run.Start();
                run.session.host.rowsPerCall = 4;
                run.ReadToEnd();
                rows[interlaced] = run.Rows();
                EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
            }
            EXPECT_EQ(rows[0], rows[1]);
            EXPECT_EQ(rows[0], Expected(p.image, f, p.width));
        }
}

// A save record taken before the third read, written back after the last row and
// followed by VwStreamSeek, redelivers the third call's rows; every filter type is
// in play, each row and pass with another.
TEST(EndToEnd, SaveRecordBeforeTheThirdReadRedeliversItsRows) {
    const Format formats[] = {{8, 2}, {1, 0}, {2, 3}, {16, 0}, {8, 6}, {4, 3}};
    for (Format f : formats)
        for (bool interlaced : {false, true})
            for (uint32_t perCall : {1u, 3u}) {
                SCOPED_TRACE(Name(f) + (interlaced ? " interlaced " : " ") + std::to_string(perCall));
                const PngImage p = Picture(f, 13, 19, 40);
                FileRun run(PngFile(p, interlaced));
                run.Start();
                run.session.host.rowsPerCall = perCall;
                const FilterApi& api = run.session.api;
                FilterInstance* in = run.session.instance;
                run.Read();
                run.Read();
                ASSERT_EQ(api.streamTell(run.io, in), 0);
                SaveRecord saved;
                api.getData(&saved, in);
                const size_t third = run.Mark();
                run.Read();
                const std::vector<Delivered> thirdRows = run.Rows(third);
                ASSERT_EQ(thirdRows.size(), perCall);
                run.ReadToEnd();
                EXPECT_EQ(run.Rows(), Expected(p.image, f, p.width));

                api.setData(&saved, in);
                ASSERT_EQ(api.streamSeek(run.io, in), 0);
                const size_t again = run.Mark();
                run.Read();
                EXPECT_EQ(run.Rows(again), thirdRows);
                EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
            }
}

// Returning to a saved point moves the file stream under the image data: data too
// large for one refill of the host's decompressor make it read the file again after
// VwStreamSeek, and the rows must still be the same, from the first call or a middle
// one.
TEST(EndToEnd, ReturningToASavedPointAfterTheFileStreamMovedRedeliversTheRows) {
    const Format f{8, 2};
    const PngImage p = Picture(f, 160, 120, 43);
    for (bool interlaced : {false, true})
        for (int savedBefore : {0, 4})
            for (size_t split : {size_t{0}, size_t{4000}}) {  // one IDAT chunk, or many
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + " call " + std::to_string(savedBefore) +
                         " split " + std::to_string(split));
            FileRun run(PngFile(p, interlaced, StoreImage(p.image, f, p.width, interlaced), split));
            run.Start();
            run.session.host.rowsPerCall = 10;
            const FilterApi& api = run.session.api;
            FilterInstance* in = run.session.instance;
            for (int i = 0; i < savedBefore; ++i) run.Read();
            ASSERT_EQ(api.streamTell(run.io, in), 0);
            SaveRecord saved;
            api.getData(&saved, in);
            const size_t first = run.Mark();
            run.ReadToEnd();
            const std::vector<Delivered> rows = run.Rows(first);
            ASSERT_EQ(run.Rows(), Expected(p.image, f, p.width));

            api.setData(&saved, in);
            ASSERT_EQ(api.streamSeek(run.io, in), 0);
            const size_t again = run.Mark();
            run.ReadToEnd();
            EXPECT_EQ(run.Rows(again), rows);
            EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
        }
}

// However many read calls a host makes, every row comes: the caches keep a bounded
// number of entries and repeat the rest from the nearest one.
TEST(EndToEnd, EveryRowComesHoweverManyCalls) {
    const struct {
        uint32_t height, rowsPerCall;
    } cases[] = {{2100, 1}, {3000, 1}, {2100, 2}, {3000, 2}};
    for (bool interlaced : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced " : "plain ") + std::to_string(c.height) + " rows, " +
                         std::to_string(c.rowsPerCall) + " a call");
            const PngImage p = Picture({8, 2}, 5, c.height, 41 + c.height);
            FileRun run(PngFile(p, interlaced));
            run.Start();
            run.session.host.rowsPerCall = c.rowsPerCall;
            run.ReadToEnd();
            EXPECT_EQ(run.Rows(), Expected(p.image, p.f, p.width));
            EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
        }
}

// A host that saved the record before every call of a long read, a row per call,
// returns to calls far apart: each repeats the rows it delivered the first time,
// whether the cache kept that call's entry or decodes forward to it.
void ExpectCallsRepeat(const PngImage& p, bool interlaced, const std::vector<uint32_t>& calls) {
    FileRun run(PngFile(p, interlaced, StoreImage(p.image, p.f, p.width, interlaced), 4096));
    run.Start();
    run.session.host.rowsPerCall = 1;
    const FilterApi& api = run.session.api;
    FilterInstance* in = run.session.instance;
    std::vector<SaveRecord> saved;
    std::vector<size_t> marks;  // events before each call
    do {
        ASSERT_EQ(api.streamTell(run.io, in), 0);
        api.getData(&saved.emplace_back(), in);
        marks.push_back(run.Mark());
        run.Read();
    } while (run.session.host.events.back().a[0] != kBreakNoMoreRows);
    marks.push_back(run.Mark());
    ASSERT_EQ(run.Rows(), Expected(p.image, p.f, p.width));
    EXPECT_LE(RowCacheBytes(&run.State()), kRowCacheBudget + kRowCacheSlots * sizeof(void*));

    std::vector<std::vector<Delivered>> first;
    for (uint32_t k : calls) {
        ASSERT_LT(k + 1, marks.size());
        first.push_back(RowsOf(run.session.host, marks[k]));
        first.back().resize(first.back().size() - RowsOf(run.session.host, marks[k + 1]).size());
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(calls[i]));
        api.setData(&saved[calls[i]], in);
        ASSERT_EQ(api.streamSeek(run.io, in), 0);
        const size_t again = run.Mark();
        run.Read();
        EXPECT_EQ(run.Rows(again), first[i]);
        EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
    }
}

TEST(EndToEnd, ACallOfAVeryLongReadRepeats) {
    const PngImage p = Picture({8, 0}, 3, 6000, 44);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        ExpectCallsRepeat(p, interlaced, {2047, 2048, 5000, 5999, 17, 2046, 0});
    }
}

// Entries of wide rows fill the cache's bytes before its slots: it keeps within its
// budget, and calls it no longer holds still repeat. Smooth rows, so the file is
// quick to write.
TEST(EndToEnd, TheCacheOfWideRowsKeepsWithinItsBudget) {
    const uint32_t width = 1 << 17, height = 520;
    PngImage p{{8, 0}, width, height, Image(height, Bytes(width))};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) p.image[y][x] = static_cast<uint8_t>(x / 7 + y * 3);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        ExpectCallsRepeat(p, interlaced, {519, 511, 300, 1, 10});
    }
}

// A second section on the same stream, after any number of rows, starts the image
// again: every row after it is the image's, from the first.
TEST(EndToEnd, ASecondSectionStartsTheImageAgain) {
    const PngImage p = Picture({8, 2}, 9, 21, 46);
    for (bool interlaced : {false, true})
        for (uint32_t before : {0u, 1u, 5u, 21u}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + ", " + std::to_string(before) + " rows");
            FileRun run(PngFile(p, interlaced));
            run.Start();
            if (before > 0) {
                run.session.host.rowsPerCall = before;
                run.Read();
                ASSERT_EQ(run.Rows().size(), before);
            }
            ASSERT_EQ(run.io->seek(run.io, kSeekAbsolute, 33), 0);  // the chunk after IHDR
            ASSERT_EQ(run.session.Section(), kStatusOk);
            run.session.host.rowsPerCall = 0;
            const size_t from = run.Mark();
            run.ReadToEnd();
            EXPECT_EQ(run.Rows(from), Expected(p.image, p.f, p.width));
            EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
        }
}

// Image data that hold five of ten rows: five rows, then break code 2, every call.
TEST(EndToEnd, DataEndingAtALaterRowIsAnEarlyEnd) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const PngImage p = Picture({8, 2}, 6, 10, 42);
        Bytes stored = StoreImage(p.image, p.f, 6, interlaced);
        const size_t keep = interlaced ? stored.size() - 2 * (6 * 3 + 1) : 5 * (6 * 3 + 1);
        stored.resize(keep);  // interlaced: pass 7 loses its rows for output rows 7 and 9
        FileRun run(PngFile(p, interlaced, stored));
        run.Start();
        run.Read();
        std::vector<Delivered> expected = Expected(p.image, p.f, 6);
        expected.resize(interlaced ? 7 : 5);
        EXPECT_EQ(run.Rows(), expected);
        EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
        EXPECT_EQ(run.session.host.events.back().a[0], kBreakNoMoreRows);
        const size_t from = run.Mark();
        run.Read();
        EXPECT_EQ(run.Rows(from).size(), 0u);
        EXPECT_EQ(run.Mark(), from + 1);
        EXPECT_EQ(run.State().save.readCount, 2u);
    }
}

// Data that give not even the first row: error 9, no row.
TEST(EndToEnd, UnreadableFirstRowReportsError9) {
    const PngImage p = Picture({8, 0}, 4, 4, 43);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"NoDecompressedRow", PngFile(p, false, {}, 0)},
        {"CorruptData", PngBuilder().Ihdr(4, 4, 8, 0).Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}).Iend().Build()},
        {"InterlacedShortFirstPass", PngFile(p, true, {0, 1}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileRun run(c.file);
        run.Start();
        const size_t from = run.Mark();
        run.Read();
        EXPECT_EQ(run.Rows().size(), 0u);
        ASSERT_EQ(run.Count(Rtn::BailOut, from), 1u);
        EXPECT_EQ(run.session.host.events.back().rtn, Rtn::BailOut);
        EXPECT_EQ(run.session.host.events.back().a[0], 9u);
        EXPECT_EQ(run.State().save.readCount, 1u);
    }
}

// Every allocation of a read refused in turn: one error 9, the rows that follow are
// still the image's, and close and free give back every block.
TEST(EndToEnd, RefusedAllocationInAReadIsReportedAndLeaksNothing) {
    const Format formats[] = {{8, 0}, {8, 6}, {16, 2}, {2, 0}};
    for (Format f : formats)
        for (bool interlaced : {false, true}) {
            const PngImage p = Picture(f, 9, 7, 44);
            const Bytes file = PngFile(p, interlaced);
            uint64_t allocations = 0;
            {
                FileRun dry(file);
                dry.Start();
                dry.session.host.rowsPerCall = 2;
                dry.Read();
                const uint64_t before = HeapAllocationCount();
                dry.Read();
                allocations = HeapAllocationCount() - before;
            }
            ASSERT_GT(allocations, 0u);
            for (uint64_t n = 1; n <= allocations; ++n) {
                SCOPED_TRACE(Name(f) + (interlaced ? " interlaced" : "") + " allocation " + std::to_string(n));
                const uint64_t live = HeapLiveBlocks();
                const int64_t streams = LiveInflateStreams();
                {
                    FileRun run(file);
                    run.Start();
                    run.session.host.rowsPerCall = 2;
                    run.Read();
                    const size_t from = run.Mark();
                    HeapFailAllocationAt(n);
                    run.Read();
                    HeapFailAllocationAt(0);
                    EXPECT_EQ(run.Count(Rtn::BailOut, from), 1u);
                    run.ReadToEnd();
                    EXPECT_EQ(run.Rows(), Expected(p.image, f, p.width));
                }
                EXPECT_EQ(HeapLiveBlocks(), live);
                EXPECT_EQ(LiveInflateStreams(), streams);
            }
        }
}

int32_t RefuseDerived(HostIo**, uint32_t, void*, uint32_t) { return -1; }

// Reads that have nothing safe to run on send break code 2 and change nothing.
TEST(EndToEnd, ReadsWithoutImageDataOrBuffersAreRefused) {
    const PngImage p = Picture({8, 0}, 4, 4, 45);
    const PngImage wide{{16, 6}, 0x7FFFFFFF, 1, {}};
    const Bytes plain = PngBuilder().Ihdr(4, 4, 8, 0).Idat(StoreImage(p.image, p.f, 4, false)).Iend().Build();
    const struct {
        const char* name;
        Bytes file;
        bool openFails;
        uint16_t section;  // expected status when opened
        bool refuseDerived;
        bool failSectionAllocation;
        bool closeFirst;
    } cases[] = {
        {"NoImageData", PngBuilder().Ihdr(4, 4, 8, 0).Iend().Build(), false, kStatusOk, false, false, false},
        {"FailedOpen", PngBuilder().Ihdr(0, 4, 8, 0).Iend().Build(), true, 0, false, false, false},
        {"SectionRowsTooWide", PngFile(wide, false, {0}, 0), false, kStatusBadStream, false, false, false},
        {"SectionOutOfMemory", plain, false, kStatusNoMemory, false, true, false},
        {"DecompressingStreamRefused", PngFile(p, false), false, kStatusOk, true, false, false},
        {"AfterClose", PngFile(p, false), false, kStatusOk, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileRun run(c.file);
        if (c.refuseDerived) run.io->openDerived = RefuseDerived;
        if (c.openFails) {
            EXPECT_NE(run.Open(), kStatusOk);
        } else {
            ASSERT_EQ(run.Open(), kStatusOk);
            if (c.failSectionAllocation) HeapFailAllocationAt(1);
            EXPECT_EQ(run.session.Section(), c.section);
            HeapFailAllocationAt(0);
        }
        if (c.closeFirst) run.session.Close();
        const SaveRecord before = run.State().save;
        const size_t from = run.Mark();
        run.Read();
        run.Read();
        ASSERT_EQ(run.Mark(), from + 2);
        for (size_t i = from; i < run.Mark(); ++i) {
            EXPECT_EQ(run.session.host.events[i].rtn, Rtn::PutBreak);
            EXPECT_EQ(run.session.host.events[i].a[0], kBreakNoMoreRows);
        }
        EXPECT_EQ(std::memcmp(&before, &run.State().save, sizeof(SaveRecord)), 0);
    }
}

TEST(EndToEnd, CloseReleasesEveryBlockAndStreamOnce) {
    for (bool interlaced : {false, true}) {
        const uint64_t live = HeapLiveBlocks();
        const int64_t streams = LiveInflateStreams();
        {
            const PngImage p = Picture({8, 2}, 10, 10, 46);
            FileRun run(PngFile(p, interlaced));
            run.Start();
            run.session.host.rowsPerCall = 3;
            run.Read();
            run.Read();
            run.session.Close();
            EXPECT_EQ(HeapLiveBlocks(), live + 1);  // the instance
            EXPECT_EQ(LiveInflateStreams(), streams);
            run.session.Close();
            EXPECT_EQ(HeapLiveBlocks(), live + 1);
        }
        EXPECT_EQ(HeapLiveBlocks(), live);
    }
}


// The resident high-water mark of this process, in bytes, after `run`, from a reset
// mark; -1 when the kernel does not let the mark be reset.
int64_t PeakResidentBytesOf(const std::function<void()>& run) {
    {
        std::ofstream clear("/proc/self/clear_refs");
        if (!(clear << "5" << std::flush)) return -1;
    }
    run();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// A header may claim rows of gigabytes over a few bytes of image data: buffers of
// that size are taken from the heap but written only as far as data arrive, so the
// process stays small, and the host hears of the end.
TEST(EndToEnd, RowsOfGigabytesOverAFewBytesTouchLittleMemory) {
    const struct {
        const char* name;
        uint32_t width;
        Format f;
        bool interlaced;
    } cases[] = {
        {"grey, 2 GiB rows", 0x7FFFFFFF, {8, 0}, false},
        {"RGB, 4 GiB rows", 1431655764, {8, 2}, false},
        {"RGBA16, 4 GiB rows", 536870911, {16, 6}, false},
        {"grey interlaced", 0x7FFFFFFF, {8, 0}, true},
    };
    // Where the process holds more than the filter's own blocks: the rows and the
    // endings are checked all the same.
    const char* unmeasured = kAddressSanitizer         ? "AddressSanitizer's shadow of every block is resident"
                             : std::getenv("PNGF_EMULATED") ? "an emulator's bookkeeping grows with every page mapped"
                                                            : nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(40, 0);
        data[0] = 1;  // a row that starts Sub, then ends
        const Bytes file =
            PngBuilder().Ihdr(c.width, 3, c.f.bitDepth, c.f.colorType, c.interlaced ? 1 : 0).Idat(data).Iend().Build();
        size_t rows = 0, ends = 0;
        const int64_t peak = PeakResidentBytesOf([&] {
            FileRun run(file);
            ASSERT_EQ(run.Open(), kStatusOk);
            const uint16_t section = run.session.Section();
            if (section == kStatusOk) ReadUntilEnd(run.session, 4);
            rows = run.Rows().size();
            ends = run.Count(Rtn::BailOut) + (section != kStatusOk);
            for (const Event& e : run.session.host.events) ends += e.rtn == Rtn::PutBreak && e.a[0] == kBreakNoMoreRows;
        });
        EXPECT_EQ(rows, 0u);
        EXPECT_GT(ends, 0u);
        if (peak >= 0 && !unmeasured) {
            EXPECT_LT(peak, int64_t{64} << 20);
        }
        if (peak < 0) unmeasured = "the kernel lets no process reset its resident high-water mark";
    }
    if (unmeasured) GTEST_SKIP() << "resident memory not checked: " << unmeasured;
}

}  // namespace
