// The whole-image path must answer every read exactly as the zlib cursors do: same
// bytes, same results, same positions, whether it takes the data or hands them back.
#include "host/whole_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "host/inflate_stream.h"
#include "host/streams.h"
#include "tests/support/sample_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

struct Answer {
    int32_t result;
    uint32_t delivered;
    Bytes bytes;
    uint32_t position;
    bool operator==(const Answer&) const = default;
};

// The answers of one stream to a fixed script of seeks and reads.
std::vector<Answer> Script(const Bytes& compressed, uint64_t budget, uint64_t cap, StreamFaults faults,
                           bool* tookWhole) {
    uint64_t before = SetWholeInflateBudget(budget);
    HostIo* base = OpenMemoryStream(compressed, faults);
    HostIo* io = OpenInflateStream(base, kInflateModeImage);
    if (cap != kInflateNoCap) SetInflateOutputCap(io, cap);
    std::mt19937 rng(7);
    std::vector<Answer> answers;
    const uint32_t sizes[] = {1, 97, 4096, 70000};
    for (int i = 0; i < 60; ++i) {
        // In order at first, then anywhere, past the end included.
        uint32_t at = i < 20 ? static_cast<uint32_t>(i * 5000) : static_cast<uint32_t>(rng() % 300000);
        uint32_t count = sizes[rng() % 4];
        io->seek(io, kSeekAbsolute, static_cast<int32_t>(at));
        Answer a{0, 0, Bytes(count, 0xEE), 0};
        a.result = io->read(io, a.bytes.data(), count, &a.delivered);
        a.bytes.resize(std::min(a.delivered, count));
        io->tell(io, &a.position);
        answers.push_back(std::move(a));
    }
    *tookWhole = InflateUsesWholeImage(io);
    io->close(io);
    CloseBaseStream(base);
    SetWholeInflateBudget(before);
    return answers;
}

TEST(WholeInflate, AnswersAsTheCursorsDo) {
    Bytes raw = SampleBytes(SampleKind::Image, 250000, 3);
    Bytes good = Compress(raw);
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupt = good;
    corrupt[good.size() / 3] ^= 0x55;
    Bytes badCheck = good;
    badCheck.back() ^= 1;  // adler32 trailer
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    StreamFaults failing;
    failing.failAtOffset = good.size() / 2;
    struct Case {
        const char* name;
        const Bytes* data;
        uint64_t budget;
        uint64_t cap;
        StreamFaults faults;
        bool whole;  // the whole-image path keeps the data
    } cases[] = {
        {"fits", &good, 1 << 20, kInflateNoCap, {}, true},
        {"fits exactly", &good, raw.size(), kInflateNoCap, {}, true},
        {"one byte over the budget", &good, raw.size() - 1, kInflateNoCap, {}, false},
        {"cap below the size", &good, 1 << 20, 100000, {}, true},
        {"bytes after the datastream", &trailing, 1 << 20, kInflateNoCap, {}, true},
        {"truncated", &truncated, 1 << 20, kInflateNoCap, {}, false},
        {"corrupt", &corrupt, 1 << 20, kInflateNoCap, {}, false},
        {"bad check value", &badCheck, 1 << 20, kInflateNoCap, {}, false},
        {"base fails", &good, 1 << 20, kInflateNoCap, failing, false},
        {"base delivers little at a time", &good, 1 << 20, kInflateNoCap, {.maxRead = 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool wholeRef = false, whole = false;
        std::vector<Answer> expected = Script(*c.data, 0, c.cap, c.faults, &wholeRef);
        std::vector<Answer> got = Script(*c.data, c.budget, c.cap, c.faults, &whole);
        EXPECT_FALSE(wholeRef);
        EXPECT_EQ(whole, c.whole);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "step " << i;
    }
}

TEST(WholeInflate, TextStreamsNeverTakeIt) {
    Bytes good = Compress(SampleBytes(SampleKind::Text, 250000, 4));
    Bytes afterFlg(good.begin() + 1, good.end());
    uint64_t before = SetWholeInflateBudget(1 << 20);
    HostIo* base = OpenMemoryStream(afterFlg);
    HostIo* io = OpenInflateStream(base, kInflateModeText);
    Bytes out(1000);
    uint32_t n = 0;
    EXPECT_EQ(io->read(io, out.data(), 1000, &n), kIoOk);
    EXPECT_LT(InflateMemoryPeak(io), 200000u);
    io->close(io);
    CloseBaseStream(base);
    SetWholeInflateBudget(before);
}

TEST(WholeInflate, ReleasesWhatItHeld) {
    Bytes raw = SampleBytes(SampleKind::Image, 250000, 5);
    Bytes good = Compress(raw);
    uint64_t before = SetWholeInflateBudget(1 << 20);
    ResetWholeInflatePeak();
    uint64_t floor = WholeInflatePeakBytes();
    for (int i = 0; i < 3; ++i) {
        HostIo* base = OpenMemoryStream(good);
        HostIo* io = OpenInflateStream(base, kInflateModeImage);
        Bytes out(raw.size());
        uint32_t n = 0;
        EXPECT_EQ(io->read(io, out.data(), static_cast<uint32_t>(out.size()), &n), kIoOk);
        EXPECT_EQ(out, raw);
        io->close(io);
        CloseBaseStream(base);
    }
    // Three streams in turn hold no more than one does: each let go of its buffers.
    uint64_t one = WholeInflatePeakBytes() - floor;
    EXPECT_GE(one, raw.size());
    EXPECT_LE(one, 4u << 20);  // input and output, each in 2 MiB pages
    SetWholeInflateBudget(before);
}

}  // namespace
