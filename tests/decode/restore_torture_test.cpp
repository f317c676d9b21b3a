// A host that saves its place before every read call and, on a quarter of the calls,
// first reads one call again from a random earlier save, over a decompressing stream
// that now and then fails, stalls or comes short, through images taller than the row
// caches hold entries for (so that their entries are thinned).
#include <gtest/gtest.h>

#include <random>

#include "tests/decode/decode_fixture.h"

namespace {

using namespace decodetest;

// The decompressing stream as a flaky host gives it: out of every 100 operations a
// few fail or, for reads, succeed with nothing; more reads deliver only part of what
// was asked, which a whole-block host never does.
struct FlakyStream {
    HostIo io;  // first: the filter sees the record's address as a HostIo
    HostIo* inner;
    std::mt19937 rng;
    uint64_t failures = 0, stalls = 0;

    FlakyStream(HostIo* stream, uint32_t seed) : io(*stream), inner(stream), rng(seed) {
        io.read = Read;
        io.seek = Seek;
        io.close = [](HostIo* s) { return Of(s)->inner->close(Of(s)->inner); };
    }
    static FlakyStream* Of(HostIo* io) { return reinterpret_cast<FlakyStream*>(io); }
    static int32_t Read(HostIo* io, void* buffer, uint32_t count, uint32_t* got) {
        FlakyStream* f = Of(io);
        *got = 0;
        const uint32_t roll = f->rng() % 100;
        if (roll < 2) {
            ++f->failures;
            return -5;
        }
        if (roll < 4) {
            ++f->stalls;
            return kIoOk;
        }
        if (roll < 20 && count > 1) count = 1 + f->rng() % (count - 1);
        return f->inner->read(f->inner, buffer, count, got);
    }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
        FlakyStream* f = Of(io);
        if (f->rng() % 100 < 2) {
            ++f->failures;
            return -5;
        }
        return f->inner->seek(f->inner, mode, offset);
    }
};

// The unfiltered stored rows of every pass, as the row sources must hold them.
std::vector<Image> PassRows(const Image& image, Format f, uint32_t width, bool interlaced) {
    if (!interlaced) return {image};
    return SplitPasses(image, f, width);
}

// The rows kept before each pass's strip are the rows before the ones they predict,
// and the row each pass's next row would be predicted from is the row before it.
void ExpectRowsBeforeHold(const StreamState& s, const std::vector<Image>& passes) {
    for (uint32_t p = 0; p < passes.size(); ++p) {
        const RowSource& source = Rows(&s).source[p];
        ASSERT_TRUE(source.Consistent()) << "pass " << p;
        auto data = [&](const uint8_t* row) { return Bytes(row + 1, row + 1 + source.RowBytes()); };
        const uint32_t predicted = RowProbe::PredictedRow(source);
        if (predicted != 0 && predicted <= passes[p].size()) {
            ASSERT_EQ(data(RowProbe::PreviousRow(source)), passes[p][predicted - 1]) << "pass " << p;
        }
        const uint32_t next = passes.size() == 1 ? s.save.rowIndex : s.save.passRowIndex[p];
        const uint8_t* before = source.RowBefore(next);
        if (before && next <= passes[p].size()) {
            ASSERT_EQ(data(before), passes[p][next - 1]) << "pass " << p << " row " << next;
        }
    }
}

struct TortureCase {
    Format f;
    bool interlaced;
    uint32_t width, height;
    uint32_t paletteEntries;  // indexed images: indices stay below, and rows are repaired
};

TEST(RestoreTorture, EveryRowOfEveryCallIsTheImagesWhereverTheHostReturns) {
    const TortureCase cases[] = {
        {{8, 0}, false, 3, 2300, 0},
        {{16, 6}, true, 5, 2300, 0},
        {{4, 3}, false, 7, 2300, 10},
    };
    for (const TortureCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.f.bitDepth) + "/" + std::to_string(c.f.colorType) +
                     (c.interlaced ? " interlaced" : ""));
        const uint32_t seed = c.height + c.f.colorType;
        const Image image = RandomImage(c.f, c.width, c.height, seed, c.paletteEntries ? c.paletteEntries - 1 : 0xFFFF);
        const Bytes stored = StoreImage(image, c.f, c.width, c.interlaced);
        const std::vector<Image> passes = PassRows(image, c.f, c.width, c.interlaced);

        // The rows of a decode in one call, without faults.
        std::vector<Delivered> whole;
        {
            Decoder d(c.f, c.width, c.height, c.interlaced, stored, {}, Source::Inflated);
            if (c.paletteEntries) AdoptPalette(&d.state(), c.paletteEntries, /*clamp=*/true);
            d.Read();
            whole = d.Rows();
        }
        ASSERT_EQ(whole, Expected(image, c.f, c.width));

        Decoder d(c.f, c.width, c.height, c.interlaced, stored, {}, Source::Inflated);
        if (c.paletteEntries) AdoptPalette(&d.state(), c.paletteEntries, /*clamp=*/true);
        FlakyStream flaky(d.inflated, seed);
        AdoptDecompressedStream(&d.state(), &flaky.io, /*imageDataFound=*/true);
        struct Unwrap {  // the decoder closes its own stream, whatever the test came to
            Decoder& d;
            ~Unwrap() { AdoptDecompressedStream(&d.state(), d.inflated, /*imageDataFound=*/true); }
        } unwrap{d};
        d.session.host.rowsPerCall = 1;
        const FilterApi& api = d.session.api;
        FilterInstance* in = d.session.instance;
        std::mt19937 rng(seed);
        std::vector<SaveRecord> saved;
        uint64_t rowsChecked = 0, repeats = 0;
        // One call from the save record `from`: each of its rows is the whole decode's.
        auto call = [&](const SaveRecord& from) {
            const size_t mark = d.session.host.events.size();
            d.Read();
            const std::vector<Delivered> rows = d.Rows(mark);
            for (size_t i = 0; i < rows.size(); ++i) {
                ASSERT_LT(from.rowIndex + i, whole.size());
                ASSERT_EQ(rows[i], whole[from.rowIndex + i]) << "row " << from.rowIndex + i;
            }
            rowsChecked += rows.size();
            ExpectRowsBeforeHold(d.state(), passes);
        };
        for (uint32_t calls = 0; d.state().save.rowIndex < c.height && calls < 4 * c.height; ++calls) {
            SaveRecord here;
            ASSERT_EQ(api.streamTell(nullptr, in), 0);
            api.getData(&here, in);
            saved.push_back(here);
            if (saved.size() > 1 && rng() % 4 == 0) {
                const SaveRecord& back = saved[rng() % (saved.size() - 1)];
                api.setData(&back, in);
                api.streamSeek(nullptr, in);
                ASSERT_NO_FATAL_FAILURE(call(back));
                api.setData(&here, in);
                api.streamSeek(nullptr, in);
                ++repeats;
            }
            ASSERT_NO_FATAL_FAILURE(call(here));
        }
        EXPECT_EQ(d.state().save.rowIndex, c.height);  // the faults cost calls, never rows
        EXPECT_GT(d.state().save.readCount, kRowCacheSlots);
        EXPECT_LE(RowCacheEntries(&d.state()), kRowCacheSlots);
        EXPECT_GT(flaky.failures, 0u);
        EXPECT_GT(flaky.stalls, 0u);
        std::printf("[ torture  ] %llu rows checked, %llu calls repeated, %llu failures, %llu stalls\n",
                    static_cast<unsigned long long>(rowsChecked), static_cast<unsigned long long>(repeats),
                    static_cast<unsigned long long>(flaky.failures), static_cast<unsigned long long>(flaky.stalls));
    }
}

}  // namespace
