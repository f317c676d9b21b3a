/*
 * Checks the base streams over memory and over a file, and the range stream that is opened on top
 * of a base. Calls go through the function pointers of HostIo, with the stream itself passed as
 * the first argument. The helpers turn a read or a tell into plain values, and most tests then
 * follow one position through a series of seeks and reads. Faults are set when the base is opened,
 * and a derived stream is closed before the base it reads from.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <numeric>
#include <string>

#include "host/streams.h"

namespace {

// Each byte equals its offset modulo 256, so for the sizes used here the bytes read show directly
// where they came from.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

// Owns the base stream for one test. Its destructor runs at the end of the scope, so a range
// opened over it has to be closed before that.
struct Base {
    HostIo* io;
    explicit Base(std::vector<uint8_t> bytes, StreamFaults faults = {})
        : io(OpenMemoryStream(std::move(bytes), faults)) {}
    ~Base() { CloseBaseStream(io); }
};

// Reads `count` at the stream's position; returns the result, fills `got`.
int32_t Read(HostIo* io, uint32_t count, std::vector<uint8_t>* got) {
    // The buffer starts as 0xEE and is cut to the reported count, so bytes that were counted but
    // not written show up in the comparison.
    got->assign(count, 0xEE);
    uint32_t n = 0;
    int32_t r = io->read(io, got->data(), count, &n);
    got->resize(n);
    return r;
}

uint32_t Tell(HostIo* io) {
    // The odd start value keeps a tell that writes nothing from passing as position 0.
    uint32_t p = 0xDEAD;
    EXPECT_EQ(io->tell(io, &p), kIoOk);
    return p;
}

}  // namespace

TEST(BaseStream, SeeksBothWaysAndEndsWithMinusNine) {
    Base b(Counting(100));
    std::vector<uint8_t> got;
    ASSERT_EQ(b.io->seek(b.io, kSeekAbsolute, 90), kIoOk);
    EXPECT_EQ(Read(b.io, 20, &got), kIoOk) << "a short read at the end is no failure";
    EXPECT_EQ(got, std::vector<uint8_t>({90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
    // The end is reported only once no byte is left: the read before this one got 10 of 20 bytes
    // and still returned kIoOk.
    EXPECT_EQ(Read(b.io, 1, &got), kIoEnd);
    EXPECT_TRUE(got.empty());
    // The position is 100 here, so -50 leads to 50, and the two bytes read next move it to 52.
    ASSERT_EQ(b.io->seek(b.io, kSeekRelative, -50), kIoOk);
    EXPECT_EQ(Tell(b.io), 50u);
    EXPECT_EQ(Read(b.io, 2, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({50, 51}));
    // 52 - 53 would be -1. The refused seek must leave the position at 52.
    EXPECT_NE(b.io->seek(b.io, kSeekRelative, -53), kIoOk) << "before byte 0";
    EXPECT_EQ(Tell(b.io), 52u);
    // Mode 2 is neither absolute nor relative and is refused.
    EXPECT_NE(b.io->seek(b.io, 2, 0), kIoOk);
    EXPECT_EQ(Read(b.io, 0, &got), kIoOk);
}

TEST(BaseStream, FaultsShortenReadsAndFailAtTheirOffset) {
    StreamFaults faults;
    // With at most 3 bytes a read and a fault at offset 7, the reads give 0-2, then 3-5, then byte
    // 6 together with the fail code.
    faults.maxRead = 3;
    faults.failAtOffset = 7;
    Base b(Counting(20), faults);
    std::vector<uint8_t> got;
    EXPECT_EQ(Read(b.io, 10, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({0, 1, 2}));
    EXPECT_EQ(Read(b.io, 10, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({3, 4, 5}));
    EXPECT_EQ(Read(b.io, 10, &got), faults.failCode) << "the bytes before the fault still come";
    EXPECT_EQ(got, std::vector<uint8_t>({6}));
    EXPECT_EQ(BaseStreamStats(b.io)->bytesRead, 7u);
}

// Positions are 32-bit: a read near 4 GiB of a larger file must not wrap the position
// back to the file's start, where a chunk walk would meet the same chunks again.
TEST(BaseStream, AFileBeyond4GiBEndsWhereItsPositionsDo) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pngf_beyond_4gib_XXXXXX";
    // mkstemp writes the final name over the X's, so it needs the string's own writable buffer.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const uint8_t tail[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    // The file is extended without writing its 4 GiB. The tail straddles the 32-bit limit: 0xA0 to
    // 0xA3 lie at 0xFFFFFFFC to 0xFFFFFFFF, the other four beyond.
    const bool written = ftruncate(fd, (off_t{1} << 32) + 16) == 0 &&
                         pwrite(fd, tail, sizeof tail, off_t{0xFFFFFFFC}) == static_cast<ssize_t>(sizeof tail);
    close(fd);
    HostIo* io = written ? OpenFileStream(path) : nullptr;
    // The name goes before the assertion, so no file is left behind if it fails; an open stream
    // can still read the unlinked file.
    unlink(path.c_str());
    ASSERT_NE(io, nullptr) << "no sparse file of 4 GiB here";

    std::vector<uint8_t> got;
    ASSERT_EQ(io->seek(io, kSeekAbsolute, static_cast<int32_t>(0xFFFFFFFCu)), kIoOk);
    EXPECT_EQ(Read(io, 8, &got), kIoOk);
    // 0xA3 at offset 0xFFFFFFFF is not delivered, because the position after it would be 2^32 and
    // no longer fit.
    EXPECT_EQ(got, std::vector<uint8_t>({0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(Tell(io), UINT32_MAX);
    EXPECT_EQ(Read(io, 8, &got), kIoEnd);
    EXPECT_TRUE(got.empty());
    CloseBaseStream(io);
}

TEST(RangeStream, DeliversOnlyItsRangeThroughTheBase) {
    Base b(Counting(100));
    // The end is exclusive: base offsets 30 to 39, ten bytes, which the range numbers from 0.
    RangeStreamParams params{b.io, 30, 40};
    HostIo* range = nullptr;
    int64_t live = LiveDerivedStreams();
    ASSERT_EQ(b.io->openDerived(&range, kDerivedRange, &params, 1), kIoOk);
    EXPECT_EQ(LiveDerivedStreams(), live + 1);
    std::vector<uint8_t> got;
    EXPECT_EQ(Read(range, 4, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({30, 31, 32, 33}));
    EXPECT_EQ(Tell(range), 4u);
    // From 4 to 8, so only the bytes at 8 and 9 remain of the five asked for.
    ASSERT_EQ(range->seek(range, kSeekRelative, 4), kIoOk);
    EXPECT_EQ(Read(range, 5, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({38, 39})) << "stops at the range's end";
    EXPECT_EQ(Read(range, 1, &got), kIoEnd);
    ASSERT_EQ(range->seek(range, kSeekRelative, -10), kIoOk);
    EXPECT_EQ(Read(range, 1, &got), kIoOk);
    EXPECT_EQ(got, std::vector<uint8_t>({30}));
    EXPECT_NE(range->seek(range, kSeekRelative, -2), kIoOk);
    // The reads delivered 4 + 2 + 1 bytes.
    EXPECT_EQ(BaseStreamStats(b.io)->bytesRead, 7u) << "no byte outside the range was read";
    range->close(range);
    EXPECT_EQ(LiveDerivedStreams(), live);
}

TEST(RangeStream, PassesBaseFaultsOn) {
    StreamFaults faults;
    // The fault is at a base offset, so it lies five bytes into the range.
    faults.failAtOffset = 35;
    Base b(Counting(100), faults);
    RangeStreamParams params{b.io, 30, 40};
    HostIo* range = nullptr;
    ASSERT_EQ(HostOpenDerived(&range, kDerivedRange, &params, 1), kIoOk);
    std::vector<uint8_t> got;
    EXPECT_EQ(Read(range, 10, &got), faults.failCode);
    EXPECT_EQ(got, std::vector<uint8_t>({30, 31, 32, 33, 34}));
    range->close(range);

    // A start after the end is refused at the open.
    RangeStreamParams backwards{b.io, 40, 30};
    EXPECT_NE(HostOpenDerived(&range, kDerivedRange, &backwards, 1), kIoOk);
}
