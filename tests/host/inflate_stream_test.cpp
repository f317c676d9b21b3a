/*
 * Checks the stream that decompresses zlib data from a base stream and lets its reader seek freely
 * in the output. Most tests build sample bytes, compress them, open the stream over a memory base
 * and compare each read with a slice of the original. Others pin down the results at the end, at
 * corrupt data and at a failing base, and count how often bytes are inflated and how the base is
 * sought. Caps and rewinding are set as process-wide defaults that a stream takes when it is
 * opened, so these tests set a default, open, and put it back at once.
 */
#include "host/inflate_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "host/streams.h"
#include "tests/support/adam7_reads.h"
#include "tests/support/png_builder.h"
#include "tests/support/sample_bytes.h"

namespace {

// A decompressing stream over a memory base holding `compressed`.
struct Inflated {
    // Declared before io because members are initialized in this order, and io is opened over
    // base.
    HostIo* base;
    HostIo* io;
    Inflated(Bytes compressed, uint32_t mode, StreamFaults faults = {})
        : base(OpenMemoryStream(std::move(compressed), faults)), io(OpenInflateStream(base, mode)) {}
    // The decompressing stream goes first, since it reads from the base, and closing it does not
    // close the base.
    ~Inflated() {
        if (io) io->close(io);
        CloseBaseStream(base);
    }
};

// What one read gave: its result together with just the bytes it reported.
struct Got {
    int32_t result;
    Bytes bytes;
};

Got ReadNext(HostIo* io, uint32_t count) {
    Got g{0, Bytes(count, 0xEE)};
    uint32_t n = 0;
    g.result = io->read(io, g.bytes.data(), count, &n);
    // Checked before the resize, which would otherwise pad an excessive count with zeros.
    EXPECT_LE(n, count);
    g.bytes.resize(n);
    return g;
}

// Moves with an absolute seek, whatever the position was. The cast passes offsets above INT32_MAX
// on as negative numbers, which an absolute seek takes as unsigned.
Got ReadAt(HostIo* io, uint32_t at, uint32_t count) {
    EXPECT_EQ(io->seek(io, kSeekAbsolute, static_cast<int32_t>(at)), kIoOk);
    return ReadNext(io, count);
}

uint32_t Tell(HostIo* io) {
    // A start value that no test expects, so a tell that leaves it untouched is noticed.
    uint32_t p = 0xDEAD;
    EXPECT_EQ(io->tell(io, &p), kIoOk);
    return p;
}

// The bytes a correct read should deliver: cut at the end of the data and empty from there on. Of
// 1000 bytes, at 995 with a count of 10 gives 5. The 64-bit sum can't wrap for 32-bit arguments.
Bytes Slice(const Bytes& b, uint64_t at, uint64_t count) {
    if (at >= b.size()) return {};
    return Bytes(b.begin() + at, b.begin() + std::min<uint64_t>(b.size(), at + count));
}

// Forwards to a base stream and counts the seeks by mode, as a base that joins
// chunks would feel them: an absolute seek there walks from the first chunk.
struct SeekCounter {
    // Has to stay the first member: Of() turns a HostIo pointer back into its SeekCounter by a
    // cast, which holds only while both share one address.
    HostIo io;
    HostIo* inner;
    uint64_t absolute = 0, relative = 0, tells = 0;

    explicit SeekCounter(HostIo* base) : inner(base) {
        // Runs before the assignments below, so that they replace the filler in the slots used
        // here.
        FillUnusedSlots(&io);
        // Closing the counter leaves the inner stream open; the test that opened it closes it.
        io.close = [](HostIo*) { return kIoOk; };
        io.read = [](HostIo* io, void* b, uint32_t n, uint32_t* got) {
            return Of(io)->inner->read(Of(io)->inner, b, n, got);
        };
        io.seek = [](HostIo* io, uint16_t mode, int32_t offset) {
            // Counted before the call is forwarded, so refused seeks count too, and a mode other
            // than absolute counts as relative.
            ++(mode == kSeekAbsolute ? Of(io)->absolute : Of(io)->relative);
            return Of(io)->inner->seek(Of(io)->inner, mode, offset);
        };
        io.tell = [](HostIo* io, uint32_t* p) {
            ++Of(io)->tells;
            return Of(io)->inner->tell(Of(io)->inner, p);
        };
        io.openDerived = HostOpenDerived;
    }
    static SeekCounter* Of(HostIo* io) { return reinterpret_cast<SeekCounter*>(io); }
};

// Drops the first bytes; from 1, this turns a zlib stream into what text mode expects, which
// begins at the second header byte.
Bytes Tail(Bytes b, size_t from) { return Bytes(b.begin() + std::min(from, b.size()), b.end()); }

const char* KindName(SampleKind k) {
    return k == SampleKind::Random ? "random" : k == SampleKind::Text ? "text" : "image";
}

}  // namespace

TEST(InflateStream, ReadsInOrderMatchTheData) {
    for (SampleKind kind : {SampleKind::Random, SampleKind::Text, SampleKind::Image})
        for (size_t size : {size_t{1}, size_t{1000}, size_t{32 * 1024 + 1}, size_t{200000}}) {
            SCOPED_TRACE(testing::Message() << KindName(kind) << " " << size);
            Bytes data = SampleBytes(kind, size, static_cast<uint32_t>(size));
            Inflated s(Zlib(data), kInflateModeImage);
            Bytes all;
            for (;;) {
                Got g = ReadNext(s.io, 4093);
                all.insert(all.end(), g.bytes.begin(), g.bytes.end());
                // No size here is a multiple of 4093, so the last read is short but not empty:
                // 200000 bytes take 48 full reads and one of 3536.
                if (g.bytes.size() < 4093) {
                    EXPECT_EQ(g.result, kIoEnd) << "a short read reports the end";
                    break;
                }
                ASSERT_EQ(g.result, kIoOk);
            }
            EXPECT_EQ(all, data);
            // Reading on at the end gives the same result again, no bytes, and leaves the position
            // where it was.
            Got after = ReadNext(s.io, 1);
            EXPECT_EQ(after.result, kIoEnd);
            EXPECT_TRUE(after.bytes.empty());
            EXPECT_EQ(Tell(s.io), size);
            EXPECT_EQ(InflatedByteCount(s.io), size) << "read in order, every byte inflates once";
        }
}

TEST(InflateStream, SeeksInRandomOrderMatchTheData) {
    struct Case {
        SampleKind kind;
        size_t size;
        uint32_t maxRead;  // base delivers at most this per read (0: all)
        int reads;
    };
    const Case cases[] = {
        {SampleKind::Random, 200000, 0, 400}, {SampleKind::Text, 300000, 0, 400},
        {SampleKind::Image, 150000, 0, 400},  {SampleKind::Text, 60000, 1, 60},
        {SampleKind::Random, 40000, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << KindName(c.kind) << " " << c.size << " maxRead " << c.maxRead);
        Bytes data = SampleBytes(c.kind, c.size, 7);
        StreamFaults faults;
        // With 1, the base hands over its input a byte at a time, so the decompressor has to go on
        // after very short reads.
        faults.maxRead = c.maxRead;
        Inflated s(Zlib(data), kInflateModeImage, faults);
        // A fixed seed repeats the same sequence of reads on each run.
        std::mt19937 rng(c.reads);
        for (int i = 0; i < c.reads; ++i) {
            // Up to 199 bytes past the end, so some reads start where there is no data.
            uint32_t at = rng() % (c.size + 200);
            uint32_t count = rng() % 6000;
            if (i % 3 == 2) {
                // relative, usually backwards
                int32_t delta = static_cast<int32_t>(at) - static_cast<int32_t>(Tell(s.io));
                ASSERT_EQ(s.io->seek(s.io, kSeekRelative, delta), kIoOk);
            } else {
                ASSERT_EQ(s.io->seek(s.io, kSeekAbsolute, static_cast<int32_t>(at)), kIoOk);
            }
            Got g = ReadNext(s.io, count);
            Bytes want = Slice(data, at, count);
            ASSERT_EQ(g.bytes, want) << "read " << i << " at " << at << " of " << count;
            // A count of 0 expects kIoOk even past the end, since nothing was asked for and
            // nothing is missing.
            EXPECT_EQ(g.result, want.size() == count ? kIoOk : kIoEnd);
            // The position moves by the bytes delivered, not by those asked for; past the end it
            // stays put.
            EXPECT_EQ(Tell(s.io), at + want.size());
        }
        // The bound holds whatever the size of the data or the number of jumps.
        EXPECT_LE(InflateMemoryPeak(s.io), 1024u * 1024u);
    }
}

// Seeks are not checked against the length of the data, only against the 32-bit range of
// positions; a target past the end shows up at the next read.
TEST(InflateStream, SeeksMoveOnlyThePosition) {
    Bytes data = SampleBytes(SampleKind::Text, 1000);
    Inflated s(Zlib(data), kInflateModeImage);
    EXPECT_EQ(s.io->seek(s.io, kSeekRelative, -1), kInflateBadSeek) << "before byte 0";
    EXPECT_EQ(Tell(s.io), 0u);
    // Mode 2 is unknown and gets the same code as a target out of range.
    EXPECT_EQ(s.io->seek(s.io, 2, 5), kInflateBadSeek);
    ASSERT_EQ(s.io->seek(s.io, kSeekAbsolute, 500), kIoOk);
    ASSERT_EQ(s.io->seek(s.io, kSeekRelative, -100), kIoOk);
    EXPECT_EQ(ReadNext(s.io, 10).bytes, Slice(data, 400, 10));
    // -1 is taken as 0xFFFFFFFF, so one step further would need a 33rd bit and is refused.
    ASSERT_EQ(s.io->seek(s.io, kSeekAbsolute, -1), kIoOk) << "absolute offsets are unsigned";
    EXPECT_EQ(Tell(s.io), UINT32_MAX);
    EXPECT_EQ(s.io->seek(s.io, kSeekRelative, 1), kInflateBadSeek) << "past the 32-bit position space";
    Got past = ReadNext(s.io, 10);
    EXPECT_EQ(past.result, kIoEnd);
    EXPECT_TRUE(past.bytes.empty());
    Got beyond = ReadAt(s.io, 2000, 10);
    EXPECT_EQ(beyond.result, kIoEnd);
    EXPECT_TRUE(beyond.bytes.empty());
    EXPECT_EQ(Tell(s.io), 2000u) << "a read past the end leaves the position";
    Got last = ReadAt(s.io, 995, 10);
    // Unlike the base streams, this one reports the end together with the last bytes, not at the
    // read after them.
    EXPECT_EQ(last.result, kIoEnd);
    EXPECT_EQ(last.bytes, Slice(data, 995, 5));
    // After reads at the end, a seek back to 0 works again and a read of no bytes succeeds.
    EXPECT_EQ(ReadAt(s.io, 0, 0).result, kIoOk);
}

TEST(InflateStream, TextModeStartsAtTheFlgByteAndIgnoresTheTrailer) {
    Bytes data = SampleBytes(SampleKind::Text, 70000);
    Bytes z = Zlib(data);
    Bytes badTrailer = z;
    // The last byte belongs to the Adler-32 checksum that ends a zlib stream, so the compressed
    // data stay intact and only the check fails.
    badTrailer.back() ^= 0x55;
    struct Case {
        const char* name;
        Bytes base;
        uint32_t mode;
        int32_t endResult;
    };
    const Case cases[] = {
        {"text mode from FLG", Tail(z, 1), kInflateModeText, kIoEnd},
        {"text mode, bad adler32", Tail(badTrailer, 1), kInflateModeText, kIoEnd},
        {"image mode, bad adler32", badTrailer, kInflateModeImage, kInflateCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inflated s(c.base, c.mode);
        // The one byte more than there is makes the read run into the end, where the trailer
        // decides the result in image mode.
        Got g = ReadNext(s.io, static_cast<uint32_t>(data.size()) + 1);
        EXPECT_EQ(g.bytes, data) << "every decoded byte comes before the trailer is judged";
        EXPECT_EQ(g.result, c.endResult);
        // A failed trailer doesn't spoil the data: seeking back still gives the right bytes.
        EXPECT_EQ(ReadAt(s.io, 12345, 100).bytes, Slice(data, 12345, 100));
        EXPECT_EQ(ReadAt(s.io, static_cast<uint32_t>(data.size()), 1).result, c.endResult);
    }
}

TEST(InflateStream, TinyAndCorruptStreams) {
    // A stored block "hello" that is not the last, then a block of the reserved type 3.
    const Bytes helloThenBad = {0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o', 0x07};
    // Each case gives the input, the bytes that can be decoded and the result that must follow
    // them. Input that merely stops counts as the end, and input that breaks the format as
    // corrupt.
    struct Case {
        const char* name;
        Bytes base;
        uint32_t mode;
        std::string good;  // bytes delivered before the result
        int32_t result;
    };
    const Case cases[] = {
        {"empty base", {}, kInflateModeImage, "", kIoEnd},
        {"empty text range", {}, kInflateModeText, "", kIoEnd},
        {"one byte", {0x78}, kInflateModeImage, "", kIoEnd},
        {"text range of FLG only", {0x9C}, kInflateModeText, "", kIoEnd},
        {"text with a preset dictionary",
         {0xBB, 0, 0, 0, 1, 0x03, 0x00},
         kInflateModeText,
         "",
         kInflateCorrupt},
        {"header check fails", {0x77, 0x9C, 0x03, 0x00}, kInflateModeImage, "", kInflateCorrupt},
        {"preset dictionary", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00}, kInflateModeImage, "", kInflateCorrupt},
        {"reserved block type", {0x78, 0x01, 0x07}, kInflateModeImage, "", kInflateCorrupt},
        {"good block, then bad", helloThenBad, kInflateModeImage, "hello", kInflateCorrupt},
        {"the same as text", Tail(helloThenBad, 1), kInflateModeText, "hello", kInflateCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inflated s(c.base, c.mode);
        ASSERT_NE(s.io, nullptr) << "opening never depends on the data";
        Bytes good(c.good.begin(), c.good.end());
        Got g = ReadNext(s.io, 100);
        EXPECT_EQ(g.bytes, good);
        EXPECT_EQ(g.result, c.result);
        // For "hello" this expects "ello" with the same result; where nothing decodes, the slice
        // is empty and the result still has to match.
        Got again = ReadAt(s.io, 1, 100);
        EXPECT_EQ(again.bytes, Slice(good, 1, 100)) << "the same answer from another position";
        EXPECT_EQ(again.result, c.result);
        if (!good.empty()) {
            EXPECT_EQ(ReadAt(s.io, 0, static_cast<uint32_t>(good.size())).result, kIoOk)
                << "a read that stops short of the fault succeeds";
        }
        // A position far past the good bytes reports how the data ended, so a corrupt stream
        // doesn't look like one that is simply over.
        Got far = ReadAt(s.io, 100000, 1);
        EXPECT_EQ(far.result, c.result);
        EXPECT_TRUE(far.bytes.empty());
    }
}

TEST(InflateStream, CutOrFailingBaseGivesTheGoodBytesFirst) {
    Bytes data = SampleBytes(SampleKind::Text, 100000);
    Bytes z = Zlib(data);
    StreamFaults failing;
    // The offset counts compressed bytes, so the fault comes midway through the input, at the
    // point where the other case is cut.
    failing.failAtOffset = z.size() / 2;
    struct Case {
        const char* name;
        Bytes base;
        StreamFaults faults;
        int32_t result;
    };
    // Both cases lose the second half of the input, but only the failing read is an error; its
    // code must come through unchanged and not turn into an end or into corruption.
    const Case cases[] = {
        {"truncated datastream", Bytes(z.begin(), z.begin() + z.size() / 2), {}, kIoEnd},
        {"base read fails", z, failing, failing.failCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inflated s(c.base, kInflateModeImage, c.faults);
        Got g = ReadNext(s.io, static_cast<uint32_t>(data.size()));
        EXPECT_EQ(g.result, c.result);
        // These two bounds make sure that the stop fell inside the data; otherwise the comparison
        // below would prove little.
        ASSERT_GT(g.bytes.size(), 0u);
        ASSERT_LT(g.bytes.size(), data.size());
        EXPECT_EQ(g.bytes, Slice(data, 0, g.bytes.size()));
        // Going back to 10 after the failure must give the same bytes up to the same stop, with
        // the same result.
        Got again = ReadAt(s.io, 10, static_cast<uint32_t>(data.size()));
        EXPECT_EQ(again.result, c.result);
        EXPECT_EQ(again.bytes, Slice(g.bytes, 10, data.size()));
    }
}

// Damaged data decode to whatever they decode to, but to the same bytes and the same
// result at each position whichever way the reads come.
TEST(InflateStream, DamagedStreamsAnswerAlikeInAnyOrder) {
    Bytes data = SampleBytes(SampleKind::Text, 120000, 3);
    Bytes z = Zlib(data);
    std::mt19937 rng(11);
    for (int trial = 0; trial < 24; ++trial) {
        Bytes bad = z;
        // One to three hits, each past the two header bytes. The XOR value runs from 1 to 255, so
        // a hit changes its byte.
        for (int k = 0; k < 1 + trial % 3; ++k) bad[2 + rng() % (bad.size() - 2)] ^= uint8_t(1 + rng() % 255);
        uint32_t mode = trial % 2 ? kInflateModeText : kInflateModeImage;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " mode " << mode);
        Inflated inOrder(mode == kInflateModeText ? Tail(bad, 1) : bad, mode);
        // The reference: one read from the start, large enough to reach the end or the fault. The
        // assertion makes sure that it did, since only then does it hold all the bytes and the
        // final result.
        Got all = ReadNext(inOrder.io, static_cast<uint32_t>(data.size()) * 4);
        ASSERT_NE(all.result, kIoOk);
        Inflated seeking(mode == kInflateModeText ? Tail(bad, 1) : bad, mode);
        for (int i = 0; i < 60; ++i) {
            uint32_t at = rng() % (all.bytes.size() + 100);
            // At least 1, because a read of no bytes succeeds anywhere and wouldn't fit the rule
            // for the expected result below.
            uint32_t count = 1 + rng() % 9000;
            Got g = ReadAt(seeking.io, at, count);
            ASSERT_EQ(g.bytes, Slice(all.bytes, at, count)) << "at " << at;
            // A read that ends exactly at the last good byte succeeds; one that asks for a byte
            // more gets the final result. The sum is made in 64 bits so that it can't wrap.
            EXPECT_EQ(g.result, at + uint64_t{count} <= all.bytes.size() ? kIoOk : all.result) << "at " << at;
        }
    }
}

// Row fetching reads each row with an absolute seek; interlaced images jump between
// seven passes. Either way each byte may inflate only a small number of times, with
// a bounded memory and few base seeks. Interlaced, the first row of each pass copies
// the cursor of the pass before it, so each byte inflates under 1.6 times; moving
// cursors instead would come near 2, one cursor alone near 100.
TEST(InflateStream, RowAccessInflatesEachByteAFewTimes) {
    struct Case {
        const char* name;
        uint32_t width, height;
        bool interlaced;
        double maxRatio;
    };
    const Case cases[] = {
        {"rows in order", 301, 233, false, 1.0},
        {"Adam7 passes", 301, 233, true, 1.7},
        {"Adam7 passes, larger", 1200, 900, true, 1.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RowRead> reads = c.interlaced ? InterlacedRowReads(c.width, c.height, 24)
                                                  : SequentialRowReads(c.width, c.height, 24);
        // 24 bits a pixel make 3 bytes, and each row starts with one filter byte: 301 x 233 gives
        // 233 rows of 904 bytes, 210632 in all.
        uint64_t size = c.interlaced ? Adam7Geometry(c.width, c.height, 24).totalBytes
                                     : uint64_t{c.height} * (c.width * 3 + 1);
        Bytes data = SampleBytes(SampleKind::Image, size, c.width);
        HostIo* memory = OpenMemoryStream(Zlib(data));
        // Sits between the decompressor and the memory stream, so that seeks are counted here and
        // reads in the memory stream's own statistics.
        SeekCounter base(memory);
        HostIo* io = OpenInflateStream(&base.io, kInflateModeImage);
        uint64_t covered = 0;
        for (const RowRead& r : reads) {
            Got g = ReadAt(io, static_cast<uint32_t>(r.offset), r.length);
            ASSERT_EQ(g.result, kIoOk) << "row at " << r.offset;
            ASSERT_EQ(g.bytes, Slice(data, r.offset, r.length)) << "row at " << r.offset;
            covered += r.length;
        }
        EXPECT_EQ(covered, size) << "the pattern reads every byte once";
        // Bytes inflated for each byte of data: 1.0 means that nothing was decoded twice, and
        // skipping back without a fitting cursor raises it.
        double ratio = static_cast<double>(InflatedByteCount(io)) / static_cast<double>(size);
        const StreamStats& st = *BaseStreamStats(memory);
        RecordProperty(std::string(c.name) + " inflate ratio", std::to_string(ratio));
        std::printf(
            "%s: %zu reads of %llu bytes inflate %.3fx, peak memory %llu bytes, %llu base reads, "
            "%llu relative seeks\n",
            c.name, reads.size(), static_cast<unsigned long long>(size), ratio,
            static_cast<unsigned long long>(InflateMemoryPeak(io)), static_cast<unsigned long long>(st.reads),
            static_cast<unsigned long long>(base.relative));
        EXPECT_LE(ratio, c.maxRatio);
        // Windows fill whole but where the data end: one call covers many rows.
        EXPECT_LE(InflateCallCount(io), InflatedByteCount(io) / kInflateWindowBytes + kInflateMaxCursors);
        // Together with the bound above, this rules out one inflate call for each row read.
        EXPECT_LT(InflateCallCount(io), reads.size() / 8);
        // Every cursor holds zlib's state and window (under 48 KiB), an input buffer and
        // its output window.
        EXPECT_LE(InflateMemoryPeak(io),
                  64u * 1024 + kInflateMaxCursors * (kInflateInputBytes + kInflateWindowBytes + 48u * 1024));
        // The decompressor may move its base only by relative steps, as absolute ones are costly
        // in a base made of joined chunks.
        EXPECT_EQ(base.absolute, 0u);
        EXPECT_LE(base.relative, st.bytesRead / kInflateInputBytes + 2 * kInflateMaxCursors)
            << "base seeks come with refills, not with rows";
        EXPECT_LT(base.relative, reads.size() / 8);
        // One tell is enough to learn where the compressed data begin; positions after that have
        // to be tracked without asking the base.
        EXPECT_LE(base.tells, 1u);
        io->close(io);
        CloseBaseStream(memory);
    }
}

TEST(InflateStream, OutputCapEndsTheData) {
    // A mebibyte more than the default text cap, so text mode has to stop early while image mode
    // delivers everything.
    const size_t bombSize = kDefaultTextInflateCap + 1024 * 1024;
    Bytes bomb = Zlib(Bytes(bombSize, 'A'), 9);
    ASSERT_LT(bomb.size(), 64u * 1024) << "a small chunk that inflates to megabytes";
    struct Case {
        const char* name;
        uint32_t mode;
        uint64_t defaultCap;  // kInflateNoCap: leave the default
        uint64_t streamCap;   // kInflateNoCap: leave the stream's
        uint64_t expected;
    };
    const Case cases[] = {
        {"text by default", kInflateModeText, kInflateNoCap, kInflateNoCap, kDefaultTextInflateCap},
        {"image data by default", kInflateModeImage, kInflateNoCap, kInflateNoCap, bombSize},
        {"text with a lower default", kInflateModeText, 100, kInflateNoCap, 100},
        {"image data with a cap of its own", kInflateModeImage, kInflateNoCap, 4097, 4097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setter returns the former default, which is put back right after the open. The
        // stream must keep the cap it was opened with, as the case with 100 shows.
        uint64_t before = 0;
        if (c.defaultCap != kInflateNoCap) before = SetDefaultInflateOutputCap(c.mode, c.defaultCap);
        Inflated s(c.mode == kInflateModeText ? Tail(bomb, 1) : bomb, c.mode);
        if (c.defaultCap != kInflateNoCap) SetDefaultInflateOutputCap(c.mode, before);
        // This cap belongs to one stream and is set after the open, before anything is read.
        if (c.streamCap != kInflateNoCap) SetInflateOutputCap(s.io, c.streamCap);
        uint64_t total = 0;
        // Reads on until a result other than kIoOk; reaching a cap looks like the normal end of
        // the data, not like an error.
        Got g;
        do {
            g = ReadNext(s.io, 1 << 20);
            total += g.bytes.size();
            ASSERT_TRUE(std::all_of(g.bytes.begin(), g.bytes.end(), [](uint8_t b) { return b == 'A'; }));
        } while (g.result == kIoOk);
        EXPECT_EQ(g.result, kIoEnd);
        EXPECT_EQ(total, c.expected);
        EXPECT_LE(InflatedByteCount(s.io), c.expected) << "nothing is inflated past the cap";
        // Starts at the last byte allowed and asks for two: with a cap of 100, byte 99 comes and
        // the next one doesn't.
        Got last = ReadAt(s.io, static_cast<uint32_t>(c.expected - 1), 2);
        EXPECT_EQ(last.bytes.size(), 1u);
        EXPECT_EQ(last.result, kIoEnd);
    }
    // The returned former value shows that the cases above left the default as they found it.
    EXPECT_EQ(SetDefaultInflateOutputCap(kInflateModeText, kDefaultTextInflateCap), kDefaultTextInflateCap);
}

// The way the filter opens it: through the base's own IoOpenDerived with an
// InflatedStreamParams record, over a range standing in for the joined image data.
TEST(InflateStream, OpensThroughOpenDerivedOverARange) {
    Bytes data = SampleBytes(SampleKind::Image, 90000);
    Bytes z = Zlib(data);
    // Foreign bytes surround the compressed data, 37 before and 11 after, so a stream that leaves
    // its range meets them.
    Bytes file(37 + z.size(), 0xAB);
    std::copy(z.begin(), z.end(), file.begin() + 37);
    file.insert(file.end(), 11, 0xCD);
    for (uint32_t mode : {kInflateModeImage, kInflateModeText}) {
        SCOPED_TRACE(mode);
        HostIo* base = OpenMemoryStream(file);
        int64_t live = LiveDerivedStreams();
        // Text mode starts one byte later, after the first header byte; both modes end at the same
        // place.
        uint64_t start = 37 + (mode == kInflateModeText ? 1 : 0);
        RangeStreamParams range{base, start, 37 + z.size()};
        HostIo* joined = nullptr;
        ASSERT_EQ(base->openDerived(&joined, kDerivedRange, &range, 1), kIoOk);
        InflatedStreamParams params{};
        params.base = joined;
        params.mode = mode;
        // Filled with a pattern, so the stream can't depend on this field being zero.
        params.unset28 = 0xA5A5A5A5;
        HostIo* inflated = nullptr;
        ASSERT_EQ(joined->openDerived(&inflated, kDerivedInflate, &params, 1), kIoOk);
        // An absolute count, unlike the one below: it also fails if an inflate stream opened
        // earlier was not closed.
        EXPECT_EQ(LiveInflateStreams(), 1);
        // The range and the inflated stream each count as one derived stream.
        EXPECT_EQ(LiveDerivedStreams(), live + 2);
        // Only 10000 of the 20000 bytes exist past 80000, so they come with the end result; the
        // read after it goes back to the start.
        Got tail = ReadAt(inflated, 80000, 20000);
        EXPECT_EQ(tail.bytes, Slice(data, 80000, 10000));
        EXPECT_EQ(tail.result, kIoEnd);
        EXPECT_EQ(ReadAt(inflated, 0, 100).bytes, Slice(data, 0, 100));
        EXPECT_EQ(inflated->close(inflated), kIoOk);
        EXPECT_EQ(LiveInflateStreams(), 0);
        Got first = ReadAt(joined, 0, 1);
        EXPECT_EQ(first.result, kIoOk) << "closing the inflated stream leaves its base open";
        EXPECT_EQ(first.bytes, Slice(file, start, 1));
        // Closed from the top down: the inflated stream, then the range, then the base.
        joined->close(joined);
        EXPECT_EQ(LiveDerivedStreams(), live);
        CloseBaseStream(base);
    }
}

// A decompressor that re-reads its input: after every read of its base it steps back
// over the last bytes, by a negative relative seek or by a tell and an absolute seek,
// and reads them again. What it delivers is the same, read in order or at random.
TEST(InflateStream, RewindingModesDeliverTheSameBytes) {
    // The default is shared by the whole process, so the destructor turns it off however the test
    // is left, and later tests open ordinary streams.
    struct Restore {
        ~Restore() { SetDefaultInflateRewind(InflateRewind::Off); }
    } restore;
    const Bytes data = SampleBytes(SampleKind::Image, 150000, 3);
    const Bytes compressed = Zlib(data);
    for (InflateRewind mode : {InflateRewind::Relative, InflateRewind::Absolute}) {
        SCOPED_TRACE(mode == InflateRewind::Relative ? "relative" : "absolute");
        EXPECT_EQ(SetDefaultInflateRewind(mode), InflateRewind::Off);
        HostIo* base = OpenMemoryStream(compressed);
        SeekCounter counter(base);
        HostIo* io = OpenInflateStream(&counter.io, kInflateModeImage);
        // Resetting the default here must not change the stream just opened; the seek counts at
        // the end show that it kept its mode.
        EXPECT_EQ(SetDefaultInflateRewind(InflateRewind::Off), mode) << "taken at the open";
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            // The first 20 reads go forward from 0 to 95000 in steps of 5000; the others jump
            // about, up to 99 bytes past the end.
            const uint32_t at = i < 20 ? i * 5000 : rng() % (data.size() + 100);
            const uint32_t count = rng() % 5000;
            const Got g = ReadAt(io, at, count);
            ASSERT_EQ(g.bytes, Slice(data, at, count)) << "read " << i;
        }
        // Blocks of kInflateRewindReadBytes, each stepped back over once.
        const uint64_t blocks = compressed.size() / kInflateRewindReadBytes;
        if (mode == InflateRewind::Relative) {
            EXPECT_GE(counter.relative, blocks);
        } else {
            EXPECT_GE(counter.absolute, blocks);
            // This mode asks for the position before it seeks, so tells must grow along with the
            // absolute seeks.
            EXPECT_GE(counter.tells, blocks);
        }
        io->close(io);
        CloseBaseStream(base);
    }
}

// A read cap: reads deliver at most that many bytes, kIoOk while more remain, and a
// reader that asks again gets all the data.
TEST(InflateStream, ReadCapDeliversInPieces) {
    const Bytes data = SampleBytes(SampleKind::Text, 20000, 4);
    // A cap of 7 needs 2858 reads for the 20000 bytes, and 4096 needs five, the last of 3616
    // bytes.
    for (uint32_t cap : {1u, 7u, 4096u}) {
        SCOPED_TRACE(cap);
        // The former value of 0 means no cap, which is also what the reset after the open
        // restores.
        EXPECT_EQ(SetDefaultInflateReadCap(cap), 0u);
        Inflated s(Zlib(data), kInflateModeImage);
        SetDefaultInflateReadCap(0);
        Bytes all;
        for (;;) {
            const Got g = ReadNext(s.io, 5000);
            // Here a short read doesn't mean the end, so the loop has to go by the result and not
            // by the number of bytes.
            ASSERT_LE(g.bytes.size(), cap);
            all.insert(all.end(), g.bytes.begin(), g.bytes.end());
            if (g.result != kIoOk) {
                EXPECT_EQ(g.result, kIoEnd);  // with the last bytes, or none
                break;
            }
            // kIoOk without a byte would make no progress, and this loop would never finish.
            ASSERT_FALSE(g.bytes.empty());
        }
        EXPECT_EQ(all, data);
    }
}
