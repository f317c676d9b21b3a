#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "filter/heap.h"
#include "host/inflate_stream.h"
#include "tests/support/call_record.h"

#include "png/image_data_stream.h"
#include "png/image_data_stream_state.h"
#include "png_test_util.h"

using namespace pngtest;

namespace {

constexpr uint32_t kFirstIdat = 33;

// A file whose IDAT chunks hold the given numbers of data bytes, byte j of the joined
// data being j + 1, followed by `tail` (IEND unless told otherwise).
Bytes IdatFile(const std::vector<uint32_t>& sizes, Bytes tail = PngBuilder().Iend().Build()) {
    PngBuilder b;
    b.Ihdr(4, 4, 8, 0);
    uint32_t j = 0;
    for (uint32_t n : sizes) {
        Bytes data(n);
        for (uint8_t& v : data) v = static_cast<uint8_t>(++j);
        b.Chunk("IDAT", data);
    }
    return b.Append(tail).Build();
}

// The joined stream over a memory file, standing where the section leaves it.
struct Joined {
    MemStream base;
    ScriptedIo scripted;
    ImageDataStream d{};
    explicit Joined(Bytes file, StreamFaults faults = {}) : base(std::move(file), faults), scripted(base.io) {
        uint8_t header[8];
        uint32_t n = 0;
        base.io->seek(base.io, kSeekAbsolute, kFirstIdat);
        base.io->read(base.io, header, 8, &n);
        const uint32_t length = uint32_t{header[0]} << 24 | header[1] << 16 | header[2] << 8 | header[3];
        InitImageDataStream(&d, &scripted.io, length);
        scripted.log.clear();
    }
    ~Joined() { ReleaseChunkIndex(&d); }
    HostIo* Io() { return &d.io; }
    int32_t Read(Bytes* out, uint32_t count) {
        out->assign(count, 0);
        uint32_t got = 0xDEAD;
        int32_t r = d.io.read(&d.io, out->data(), count, &got);
        EXPECT_LE(got, count);
        out->resize(got);
        return r;
    }
    int32_t Seek(uint16_t mode, int32_t offset) { return d.io.seek(&d.io, mode, offset); }
    uint32_t Tell() {
        uint32_t at = 0xDEAD;
        EXPECT_EQ(d.io.tell(&d.io, &at), 0);
        return at;
    }
};

Bytes Joined1(uint32_t from, uint32_t count) {
    Bytes b(count);
    std::iota(b.begin(), b.end(), static_cast<uint8_t>(from + 1));
    return b;
}

TEST(ImageDataStream, InitialState) {
    Joined j(IdatFile({10, 0, 5}));
    EXPECT_EQ(j.d.firstDataStart, kFirstIdat + 8);
    EXPECT_EQ(j.d.chunkDataStart, kFirstIdat + 8);
    EXPECT_EQ(j.d.basePosition, kFirstIdat + 8);
    EXPECT_EQ(j.d.chunkEnd, kFirstIdat + 8 + 10);
    EXPECT_EQ(j.d.joinedPosition, 0u);
    EXPECT_EQ(j.d.baseIo, &j.scripted.io);
    EXPECT_EQ(ImageDataClose(j.Io()), 0);
}

TEST(ImageDataStream, ReadsAcrossChunksOfAnySize) {
    const std::vector<std::vector<uint32_t>> splits = {
        {10, 0, 5}, {15}, {0, 15}, {0, 0, 15, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {7, 8}, {14, 0, 0, 1},
    };
    for (const auto& split : splits) {
        for (uint32_t piece = 1; piece <= 16; ++piece) {
            SCOPED_TRACE("split of " + std::to_string(split.size()) + " chunks, pieces of " + std::to_string(piece));
            Joined j(IdatFile(split));
            Bytes all, out;
            int32_t r = 0;
            while (r == 0 && all.size() < 15) {
                r = j.Read(&out, piece);
                all.insert(all.end(), out.begin(), out.end());
            }
            EXPECT_EQ(all, Joined1(0, 15));
            EXPECT_EQ(j.Tell(), 15u);
            EXPECT_EQ(j.Read(&out, 1), -9);
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(ImageDataStream, ReadPastTheLastIdat) {
    struct Case {
        const char* name;
        Bytes tail;
    };
    const Case cases[] = {
        {"IEND follows", PngBuilder().Iend().Build()},
        {"another chunk follows", PngBuilder().Chunk("tEXt", {'a', 0}).Build()},
        {"file ends", {}},
        {"file ends inside the next header", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Joined j(IdatFile({10, 0, 5}, c.tail));
        Bytes out;
        EXPECT_EQ(j.Read(&out, 20), -9);
        EXPECT_EQ(out, Joined1(0, 15));
        EXPECT_EQ(j.Tell(), 15u);
    }
}

// Meeting the end of the joined data reads the next chunk's header; the base must
// still stand where the stream says, so that a relative seek back (as a decompressor
// makes when it starts again) lands on the right byte.
TEST(ImageDataStream, EndOfDataLeavesTheBaseInStep) {
    struct Case {
        const char* name;
        Bytes tail;
        int32_t end;
    };
    PngBuilder badLength;
    badLength.RawChunk(0x80000001, "IDAT", {0}, 0);
    const Case cases[] = {
        {"IEND follows", PngBuilder().Iend().Build(), -9},
        {"file ends inside the next header", {0, 0}, -9},
        {"next IDAT length with bit 31", badLength.Build(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Joined j(IdatFile({10, 0, 5}, c.tail));
            Bytes out;
            ASSERT_EQ(j.Read(&out, 20), c.end);
            ASSERT_EQ(j.Seek(kSeekRelative, -3), 0);
            ASSERT_EQ(j.Read(&out, 2), 0);
            EXPECT_EQ(out, Joined1(12, 2));
        }
        if (c.end == -9) {  // seeks do not look at bit 31 of a length
            Joined j(IdatFile({10, 0, 5}, c.tail));
            Bytes out;
            ASSERT_EQ(j.Read(&out, 11), 0);
            EXPECT_EQ(j.Seek(kSeekRelative, 20), -9);
            EXPECT_EQ(j.Tell(), 15u);
            ASSERT_EQ(j.Seek(kSeekRelative, -2), 0);
            ASSERT_EQ(j.Read(&out, 2), 0);
            EXPECT_EQ(out, Joined1(13, 2));
        }
    }
    {
        SCOPED_TRACE("first header unreadable on an absolute seek");
        Joined j(IdatFile({10, 0, 5}));
        Bytes out;
        ASSERT_EQ(j.Read(&out, 3), 0);
        BaseStreamFaults(j.base.io)->failAtOffset = kFirstIdat + 2;
        EXPECT_EQ(j.Seek(kSeekAbsolute, 0), -5);  // the host's failure, not an end of the data
        BaseStreamFaults(j.base.io)->failAtOffset = UINT64_MAX;
        ASSERT_EQ(j.Read(&out, 2), 0);
        EXPECT_EQ(out, Joined1(3, 2));
    }
}

TEST(ImageDataStream, CountsOfNothing) {
    Joined j(IdatFile({10, 0, 5}));
    Bytes out;
    EXPECT_EQ(j.Read(&out, 0), 0);
    EXPECT_EQ(j.Read(&out, 0x80000000u), 0);  // a negative count asks for nothing
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(j.scripted.log.empty());
    EXPECT_EQ(j.Seek(2, 5), 0);  // unknown mode
    EXPECT_EQ(j.Seek(7, -5), 0);
    EXPECT_TRUE(j.scripted.log.empty());
    EXPECT_EQ(j.Tell(), 0u);
}

TEST(ImageDataStream, AbsoluteSeeks) {
    for (uint32_t target = 0; target <= 15; ++target) {
        SCOPED_TRACE(target);
        Joined j(IdatFile({10, 0, 5}));
        Bytes out;
        ASSERT_EQ(j.Read(&out, 12), 0);
        ASSERT_EQ(j.Seek(kSeekAbsolute, static_cast<int32_t>(target)), 0);
        EXPECT_EQ(j.Tell(), target);
        EXPECT_EQ(j.Read(&out, 15 - target), 0);
        EXPECT_EQ(out, Joined1(target, 15 - target));
    }
    Joined j(IdatFile({10, 0, 5}));
    EXPECT_EQ(j.Seek(kSeekAbsolute, 16), -9);
    EXPECT_EQ(j.Seek(kSeekAbsolute, -1), -9);
}

// Backward within the chunk costs one base seek; past its start the stream goes back
// to the first IDAT header and walks forward.
TEST(ImageDataStream, BackwardSeeks) {
    for (const std::vector<uint32_t>& split : {std::vector<uint32_t>{10, 5}, std::vector<uint32_t>{10, 0, 5}}) {
        SCOPED_TRACE(split.size());
        {
            Joined j(IdatFile(split));
            Bytes out;
            ASSERT_EQ(j.Read(&out, 15), 0);  // the first 5 bytes of the last chunk
            j.scripted.log.clear();
            ASSERT_EQ(j.Seek(kSeekRelative, -3), 0);
            EXPECT_EQ(j.scripted.Count('s'), 1);
            EXPECT_EQ(j.scripted.log.size(), 1u);
            EXPECT_EQ(j.Tell(), 12u);
            ASSERT_EQ(j.Read(&out, 1), 0);
            EXPECT_EQ(out, Bytes{13});
        }
        {
            Joined j(IdatFile(split));
            Bytes out;
            ASSERT_EQ(j.Read(&out, 15), 0);
            j.scripted.log.clear();
            const uint64_t seeksBefore = j.base.Stats()->seeks;
            ASSERT_EQ(j.Seek(kSeekRelative, -6), 0);
            EXPECT_EQ(j.base.Stats()->seeks - seeksBefore, 2u);  // to the first header, then into its data
            EXPECT_EQ(j.scripted.log.front().mode, kSeekAbsolute);
            EXPECT_EQ(j.scripted.log.front().offset, static_cast<int32_t>(kFirstIdat));
            EXPECT_EQ(j.Tell(), 9u);
            ASSERT_EQ(j.Read(&out, 1), 0);
            EXPECT_EQ(out, Bytes{10});  // the last data byte of the first chunk
        }
    }
    Joined j(IdatFile({10, 0, 5}));
    Bytes out;
    ASSERT_EQ(j.Read(&out, 2), 0);
    EXPECT_EQ(j.Seek(kSeekRelative, -3), -9);  // before the joined data
}

TEST(ImageDataStream, ForwardSeeks) {
    Joined j(IdatFile({10, 0, 5}));
    Bytes out;
    ASSERT_EQ(j.Seek(kSeekRelative, 4), 0);
    EXPECT_EQ(j.base.Stats()->seeks, 2u);  // the fixture's, and one inside the chunk
    ASSERT_EQ(j.Seek(kSeekRelative, 8), 0);
    EXPECT_EQ(j.Tell(), 12u);
    ASSERT_EQ(j.Read(&out, 3), 0);
    EXPECT_EQ(out, Joined1(12, 3));
    EXPECT_EQ(j.Seek(kSeekRelative, 1), -9);
    EXPECT_EQ(j.Seek(kSeekRelative, 0), 0);
}

TEST(ImageDataStream, LengthWithBit31) {
    PngBuilder tail;
    tail.RawChunk(0x80000004, "IDAT", {1, 2, 3, 4}, 0).Iend();
    Joined j(IdatFile({10}, tail.Build()));
    Bytes out;
    EXPECT_EQ(j.Read(&out, 15), -1);
    EXPECT_EQ(out, Joined1(0, 10));
}

// A first IDAT claiming 2 GiB (the section still sets up over it): every read stays
// within the caller's count.
TEST(ImageDataStream, HugeFirstChunkStaysInTheBuffer) {
    for (uint32_t length : {0x80000010u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        PngBuilder b;
        b.Ihdr(4, 4, 8, 0).RawChunk(length, "IDAT", Joined1(0, 20), 0);
        Joined j(b.Build());
        EXPECT_EQ(j.d.chunkEnd, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kFirstIdat} + 8 + length, UINT32_MAX)));
        Bytes out;
        EXPECT_EQ(j.Read(&out, 7), 0);
        EXPECT_EQ(out, Joined1(0, 7));
        EXPECT_EQ(j.Read(&out, 100), -9);
        EXPECT_EQ(out.size(), 17u);  // the rest of the data and the CRC, then the file ends
        EXPECT_EQ(j.Seek(kSeekAbsolute, 3), 0);
        EXPECT_EQ(j.Read(&out, 2), 0);
        EXPECT_EQ(out, Joined1(3, 2));
    }
}

TEST(ImageDataStream, StallingBaseEndsTheRead) {
    struct Case {
        uint32_t stallAfter;  // bytes of the file the base delivers before it stalls
        uint32_t count;
        uint32_t delivered;
    };
    const uint32_t at = kFirstIdat + 8;  // the fixture has read up to the first data byte
    const Case cases[] = {
        {at + 4, 8, 4},    // inside the chunk
        {at + 4, 15, 4},   // in the tail before a chunk boundary
        {at + 10, 15, 10}, // at the next header
        {at + 10 + 8 + 8 + 2, 15, 12},  // two headers read, two bytes of the last chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stallAfter);
        Joined j(IdatFile({10, 0, 5}));
        j.scripted.bytesDelivered = at;
        j.scripted.stallAfterBytes = c.stallAfter;
        Bytes out;
        EXPECT_EQ(j.Read(&out, c.count), -9);
        EXPECT_EQ(out, Joined1(0, c.delivered));
        EXPECT_EQ(j.Tell(), c.delivered);
    }
}

// A base that delivers a few bytes at a time: the tail of a chunk is read whole
// before the CRC is stepped over, and so is every chunk header, in as many reads as
// it takes.
TEST(ImageDataStream, TricklingBase) {
    for (uint32_t trickle : {1u, 3u, 7u, 8u, 9u, 13u}) {
        SCOPED_TRACE(trickle);
        Joined j(IdatFile({10, 0, 5, 0, 7}));
        BaseStreamFaults(j.base.io)->maxRead = trickle;
        Bytes out;
        EXPECT_EQ(j.Read(&out, 22), 0);
        EXPECT_EQ(out, Joined1(0, 22));
        EXPECT_EQ(j.Seek(kSeekRelative, -20), 0);
        EXPECT_EQ(j.Read(&out, 20), 0);
        EXPECT_EQ(out, Joined1(2, 20));
        EXPECT_EQ(j.Read(&out, 1), -9);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ImageDataStream, BaseFailures) {
    {
        SCOPED_TRACE("read fails inside a chunk");
        StreamFaults faults;
        faults.failAtOffset = kFirstIdat + 8 + 5;
        faults.failCode = -5;
        for (uint32_t count : {8u, 15u}) {
            Joined j(IdatFile({10, 0, 5}), faults);
            Bytes out;
            EXPECT_EQ(j.Read(&out, count), -5);
            EXPECT_EQ(out, Joined1(0, 5));
            EXPECT_EQ(j.Tell(), 5u);
        }
    }
    {
        SCOPED_TRACE("tell fails at a chunk boundary");
        Joined j(IdatFile({10, 5}));
        BaseStreamFaults(j.base.io)->failTell = true;
        Bytes out;
        EXPECT_EQ(j.Read(&out, 15), -1);
        EXPECT_EQ(out, Joined1(0, 10));
    }
}


// The joined data as one byte string, with the stream's rules: a read delivers what
// there is and -9 when that is short; a seek before 0 is refused where it stands, one
// past the end stops at the end with -9.
struct JoinedModel {
    Bytes data;
    int64_t pos = 0;
    int32_t Read(Bytes* out, uint32_t count) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data.size()) - pos);
        out->assign(data.begin() + pos, data.begin() + pos + n);
        pos += n;
        return n == count ? 0 : -9;
    }
    int32_t SeekTo(int64_t target) {
        if (target < 0) return -9;
        pos = std::min<int64_t>(target, static_cast<int64_t>(data.size()));
        return target > static_cast<int64_t>(data.size()) ? -9 : 0;
    }
};

// Chunks of 0 to 4 bytes, more than the stream keeps in the instance, so that steps
// back land in marked chunks, in the first chunk, and walk on from there.
std::vector<uint32_t> SmallChunks(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> sizes(count);
    for (uint32_t& n : sizes) n = rng() % 5;
    sizes[0] = 3;
    return sizes;
}

struct SeekStep {
    const char* name;
    uint16_t mode;
    int32_t offset;  // mode 0: from the start; -1000 there means "the middle"
    uint32_t read;   // bytes read after the seek
};

// Every seek of the table, from every position a read can leave, delivers what the
// joined data hold.
TEST(ImageDataStream, SeeksDeliverWhatTheJoinedDataHold) {
    const std::vector<uint32_t> sizes = SmallChunks(300, 1);
    const uint32_t total = std::accumulate(sizes.begin(), sizes.end(), 0u);
    const SeekStep steps[] = {
        {"relative -1", kSeekRelative, -1, 3},        {"relative -3", kSeekRelative, -3, 2},
        {"relative -6", kSeekRelative, -6, 7},        {"relative -40", kSeekRelative, -40, 5},
        {"relative -200", kSeekRelative, -200, 9},    {"absolute 0", kSeekAbsolute, 0, 4},
        {"absolute 2", kSeekAbsolute, 2, 4},          {"absolute middle", kSeekAbsolute, -1000, 6},
        {"absolute end", kSeekAbsolute, static_cast<int32_t>(total), 1},
        {"absolute past end", kSeekAbsolute, static_cast<int32_t>(total + 1), 1},
        {"relative past end", kSeekRelative, static_cast<int32_t>(total), 1},
        {"relative before 0", kSeekRelative, -static_cast<int32_t>(total) - 1, 2},
        {"relative +5", kSeekRelative, 5, 3},
    };
    for (uint32_t start : {0u, 1u, 3u, 40u, total / 2, total - 7, total}) {
        for (const SeekStep& step : steps) {
            SCOPED_TRACE(std::string(step.name) + " from " + std::to_string(start));
            Joined j(IdatFile(sizes));
            JoinedModel m{Joined1(0, total)};
            Bytes got, want;
            ASSERT_EQ(j.Read(&got, start), m.Read(&want, start));
            const int32_t target = step.offset == -1000 ? static_cast<int32_t>(total / 2) : step.offset;
            const int32_t expected = step.mode == kSeekAbsolute ? m.SeekTo(target) : m.SeekTo(m.pos + target);
            EXPECT_EQ(j.Seek(step.mode, target), expected);
            EXPECT_EQ(j.Tell(), m.pos);
            EXPECT_EQ(j.Read(&got, step.read), m.Read(&want, step.read));
            EXPECT_EQ(got, want);
            EXPECT_EQ(j.Tell(), m.pos);
        }
    }
}

// Long runs of random reads and seeks against the model.
TEST(ImageDataStream, RandomReadsAndSeeksMatchTheModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<uint32_t> sizes = SmallChunks(400 * seed, seed);
        const uint32_t total = std::accumulate(sizes.begin(), sizes.end(), 0u);
        Joined j(IdatFile(sizes));
        JoinedModel m{Joined1(0, total)};
        std::mt19937 rng(seed);
        for (int i = 0; i < 3000; ++i) {
            Bytes got, want;
            switch (rng() % 4) {
                case 0: {
                    const uint32_t n = rng() % 12;
                    ASSERT_EQ(j.Read(&got, n), m.Read(&want, n)) << i;
                    ASSERT_EQ(got, want) << i;
                    break;
                }
                case 1: {
                    const int32_t back = -static_cast<int32_t>(rng() % 30);
                    ASSERT_EQ(j.Seek(kSeekRelative, back), m.SeekTo(m.pos + back)) << i;
                    break;
                }
                case 2: {
                    const int32_t to = static_cast<int32_t>(rng() % (total + 3));
                    ASSERT_EQ(j.Seek(kSeekAbsolute, to), m.SeekTo(to)) << i;
                    break;
                }
                default: {
                    const int32_t ahead = static_cast<int32_t>(rng() % 20);
                    ASSERT_EQ(j.Seek(kSeekRelative, ahead), m.SeekTo(m.pos + ahead)) << i;
                    break;
                }
            }
            ASSERT_EQ(j.Tell(), m.pos) << i;
        }
    }
}

// The old worst case, a step back past the start of the current chunk: one seek of
// the base into the chunk marked, however long the chain before it. Without the heap
// (it refused the marks' room), the same into the last chunks entered, and a walk
// of at most one stride from an older mark.
TEST(ImageDataStream, StepBackPastTheChunkStartCostsOneSeek) {
    for (bool indexed : {true, false})
    for (uint32_t chunks : {40u, 4000u}) {
        SCOPED_TRACE(chunks);
        SCOPED_TRACE(indexed ? "indexed" : "index refused");
        if (!indexed) HeapFailAllocationAt(1);
        Joined j(IdatFile(std::vector<uint32_t>(chunks, 2)));
        const uint32_t far = 2 * chunks - 3;  // inside the last chunk but one
        Bytes out;
        ASSERT_EQ(j.Read(&out, far), 0);
        HeapFailAllocationAt(0);
        EXPECT_EQ(j.d.marks.stride == 1, indexed || chunks <= kLocalChunkMarks);
        auto stepBack = [&](uint16_t mode, int32_t back) {
            ASSERT_EQ(j.Seek(kSeekAbsolute, static_cast<int32_t>(far)), 0);  // forward again by the headers
            j.scripted.log.clear();
            const int32_t offset = mode == kSeekRelative ? back : static_cast<int32_t>(far) + back;
            ASSERT_EQ(j.Seek(mode, offset), 0);
            EXPECT_EQ(j.scripted.log.size(), 1u);
            ASSERT_EQ(j.Read(&out, 2), 0);
            EXPECT_EQ(out, Joined1(far + back, 2));
        };
        for (int32_t back : {-1, -3, -6, -40}) {
            SCOPED_TRACE(back);
            stepBack(kSeekRelative, back);
            stepBack(kSeekAbsolute, back);
        }
        // Further back than the last chunks: one seek to a mark when the heap gave room;
        // else a walk of at most one stride of chunks, never the whole chain.
        const uint32_t stride = j.d.marks.stride;
        EXPECT_LE(stride, (chunks + 31) / 32);
        ASSERT_EQ(j.Seek(kSeekAbsolute, static_cast<int32_t>(far)), 0);
        j.scripted.log.clear();
        ASSERT_EQ(j.Seek(kSeekAbsolute, static_cast<int32_t>(chunks + 1)), 0);
        EXPECT_LE(j.scripted.log.size(), indexed ? 1u : 1 + 3 * stride);
        ASSERT_EQ(j.Read(&out, 3), 0);
        EXPECT_EQ(out, Joined1(chunks + 1, 3));
    }
}

// A file of more than 3 GiB that is never held: IDAT chunks of 2^31 - 256, 2^30 and
// 256 data bytes, then IEND. Chunk headers are where the layout puts them; every other
// byte is a function of its file offset, so a position off by any power of two reads
// other bytes.
struct SparseFile {
    HostIo io;  // first: the record's address is the stream
    uint32_t position = 0;
    static constexpr uint32_t kLengths[] = {0x7FFFFF00u, 0x40000000u, 0x100u};
    struct Header {
        uint32_t at;
        Bytes bytes;
    };
    std::vector<Header> headers;
    uint32_t size = 0;

    SparseFile() {
        FillUnusedSlots(&io);
        io.close = [](HostIo*) { return 0; };
        io.read = Read;
        io.seek = Seek;
        io.tell = [](HostIo* s, uint32_t* at) {
            *at = Self(s)->position;
            return 0;
        };
        uint64_t at = kFirstIdat;
        for (uint32_t length : kLengths) {
            headers.push_back({static_cast<uint32_t>(at), Concat({Be32(length), {'I', 'D', 'A', 'T'}})});
            at += 8 + uint64_t{length} + 4;
        }
        headers.push_back({static_cast<uint32_t>(at), Concat({Be32(0), {'I', 'E', 'N', 'D'}})});
        size = static_cast<uint32_t>(at + 12);
    }
    static SparseFile* Self(HostIo* s) { return reinterpret_cast<SparseFile*>(s); }
    uint8_t At(uint32_t offset) const {
        for (const Header& h : headers)
            if (offset >= h.at && offset - h.at < h.bytes.size()) return h.bytes[offset - h.at];
        return static_cast<uint8_t>((offset ^ offset >> 8 ^ offset >> 16 ^ offset >> 24) * 31 + 1);
    }
    // Byte j of the joined data.
    uint8_t Joined(uint64_t j) const {
        uint64_t dataStart = kFirstIdat + 8;
        for (uint32_t length : kLengths) {
            if (j < length) return At(static_cast<uint32_t>(dataStart + j));
            j -= length;
            dataStart += uint64_t{length} + 12;
        }
        ADD_FAILURE() << "beyond the joined data";
        return 0;
    }
    static int32_t Read(HostIo* s, void* buffer, uint32_t count, uint32_t* delivered) {
        SparseFile* f = Self(s);
        *delivered = 0;
        if (f->position >= f->size) return count ? -9 : 0;
        const uint32_t n = std::min(count, f->size - f->position);
        for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = f->At(f->position + i);
        f->position += n;
        *delivered = n;
        return 0;
    }
    static int32_t Seek(HostIo* s, uint16_t mode, int32_t offset) {
        SparseFile* f = Self(s);
        const int64_t target =
            mode == kSeekAbsolute ? int64_t{static_cast<uint32_t>(offset)} : int64_t{f->position} + offset;
        if (target < 0 || target > UINT32_MAX) return -1;
        f->position = static_cast<uint32_t>(target);
        return 0;
    }
};

// Absolute positions of 2^31 and above are unsigned 32-bit ones, as for every stream
// of the host, both in the joined data and in the file beneath.
TEST(ImageDataStream, PositionsAtAndAbove2GiB) {
    SparseFile file;
    ImageDataStream d{};
    file.position = kFirstIdat + 8;
    ASSERT_EQ(InitImageDataStream(&d, &file.io, SparseFile::kLengths[0]), 0);
    const uint64_t total = uint64_t{SparseFile::kLengths[0]} + SparseFile::kLengths[1] + SparseFile::kLengths[2];
    const uint64_t targets[] = {0x80000000u, 0x80000001u, 0x7FFFFFFFu,          5,
                                0xBFFFFF00u + 3, 0x80000000u + 0x1000, total - 1};
    for (uint64_t target : targets) {
        SCOPED_TRACE(target);
        ASSERT_EQ(ImageDataSeek(&d.io, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(target))), 0);
        uint32_t told = 0;
        ImageDataTell(&d.io, &told);
        EXPECT_EQ(told, target);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(16, total - target));
        Bytes out(count);
        uint32_t got = 0;
        EXPECT_EQ(ImageDataRead(&d.io, out.data(), count, &got), 0);
        ASSERT_EQ(got, count);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(out[i], file.Joined(target + i)) << i;
    }
    // Back across a chunk start from above 2^31, relatively, and past the end.
    ASSERT_EQ(ImageDataSeek(&d.io, kSeekAbsolute, static_cast<int32_t>(0x80000000u)), 0);
    ASSERT_EQ(ImageDataSeek(&d.io, kSeekRelative, -0x200), 0);
    uint8_t byte = 0;
    uint32_t got = 0;
    EXPECT_EQ(ImageDataRead(&d.io, &byte, 1, &got), 0);
    EXPECT_EQ(byte, file.Joined(0x80000000u - 0x200));
    EXPECT_EQ(ImageDataSeek(&d.io, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(total + 1))), -9);
    EXPECT_EQ(ImageDataSeek(&d.io, kSeekAbsolute, -1), -9);  // 2^32 - 1: beyond the data, not refused as negative
    ReleaseChunkIndex(&d);
}

// A file of one-byte IDAT chunks decoded through a decompressor that steps back over
// the last bytes of each of its reads: the base-stream operations stay within a few
// per chunk, where a walk from the first IDAT on every step back made them grow with
// the square of the chunks. The rows are those of a decompressor that never steps back.
TEST(ImageDataStream, RewindingDecompressorCostsAFewOperationsPerChunk) {
    struct Restore {
        ~Restore() { SetDefaultInflateRewind(InflateRewind::Off); }
    } restore;
    std::mt19937 rng(16000);
    Bytes raw;
    for (uint32_t y = 0; y < 160; ++y) {
        raw.push_back(static_cast<uint8_t>(rng() % 5));
        for (uint32_t x = 0; x < 99; ++x) raw.push_back(static_cast<uint8_t>(rng()));
    }
    PngBuilder b;
    b.Ihdr(99, 160, 8, 0).Idat(raw, 1).Iend();
    const Bytes file = b.Build();
    const uint64_t chunks = Zlib(raw).size();
    ASSERT_GE(chunks, 16000u);

    std::string rowsOff;
    for (InflateRewind mode : {InflateRewind::Off, InflateRewind::Relative, InflateRewind::Absolute}) {
        SCOPED_TRACE(static_cast<int>(mode));
        MemStream base(file);
        Session s(StaticFilterApi());
        ASSERT_EQ(s.Open(base.io), 0);
        SetDefaultInflateRewind(mode);
        ASSERT_EQ(s.Section(), 0);
        SetDefaultInflateRewind(InflateRewind::Off);
        s.Read();
        s.Close();
        EXPECT_EQ(s.host.rowCount, 160u);
        const std::string rows = CallRecord(s.host.events, &s.host);
        if (mode == InflateRewind::Off) rowsOff = rows;
        EXPECT_EQ(rows, rowsOff);
        const StreamStats* st = base.Stats();
        const uint64_t ops = st->reads + st->seeks + st->tells;
        EXPECT_LE(ops, 8 * chunks) << st->reads << " reads, " << st->seeks << " seeks, " << st->tells << " tells";
        if (mode != InflateRewind::Off) {
            EXPECT_GT(st->seeks, chunks + chunks / kInflateRewindReadBytes) << "it stepped back";
        }
    }
}
}  // namespace
