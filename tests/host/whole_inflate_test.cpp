// The whole-image path must answer every read exactly as the zlib cursors do: same
// bytes, same results, same positions, whether it takes the data or hands them back.
#include "host/whole_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "host/inflate_pool.h"
#include "host/inflate_stream.h"
#include "host/streams.h"
#include "tests/support/adam7_reads.h"
#include "tests/support/filter_run.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"
#include "tests/support/sample_bytes.h"

namespace {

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

// A host's pool bound while a stream is opened, and the size it expects.
struct Pooled {
    InflatePool* pool;
    ImageDataRange expected;
};

// The answers of one stream to a fixed script of seeks and reads; `peak`, when
// given, receives the stream's memory peak.
std::vector<Answer> Script(const Bytes& compressed, uint64_t budget, uint64_t cap, StreamFaults faults,
                           bool* tookWhole, const Pooled* pooled = nullptr, uint64_t* peak = nullptr) {
    uint64_t before = SetWholeInflateBudget(budget);
    HostIo* base = OpenMemoryStream(compressed, faults);
    InflatePoolScope bound(pooled ? pooled->pool : nullptr);
    if (pooled) pooled->pool->ExpectImage(pooled->expected);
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
    if (peak) *peak = InflateMemoryPeak(io);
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

// What the host expects only steers the stream: whatever it says, right or wrong,
// every answer is the cursors'; an image expected past the budget streams at once,
// data past what was expected give the whole path up, and a small image gets cursor
// buffers of its size.
TEST(InflatePool, ExpectedSizesSteerButNeverChangeTheAnswers) {
    const Bytes raw = SampleBytes(SampleKind::Image, 250000, 6);
    const Bytes good = Compress(raw);
    const Bytes small = Compress(SampleBytes(SampleKind::Image, 1000, 7));
    InflatePool pool;
    const uint64_t mib = 1 << 20;
    const uint64_t size = raw.size();
    struct Case {
        const char* name;
        const Bytes* data;
        ImageDataRange expected;
        uint64_t budget;
        bool whole;
    } cases[] = {
        {"unknown", &good, {}, mib, true},
        {"exact", &good, {size, size}, mib, true},
        {"up to twice the data", &good, {size / 2, 2 * size}, mib, true},
        {"far too small", &good, {1, 1}, mib, false},
        {"one byte too small", &good, {size - 1, size - 1}, mib, false},
        {"the most past the budget", &good, {size, 2 * mib}, mib, true},
        {"the least past the budget", &good, {mib + 1, 2 * mib}, mib, false},
        {"streaming, exact", &good, {size, size}, 0, false},
        {"streaming, far too small", &good, {1, 1}, 0, false},
        {"streaming, one byte too small", &good, {size - 1, size - 1}, 0, false},
        {"streaming, small data", &small, {500, 2000}, 0, false},
        {"streaming, small data, too small", &small, {10, 10}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool wholeRef = false, whole = false;
        const std::vector<Answer> expected = Script(*c.data, 0, kInflateNoCap, {}, &wholeRef);
        const Pooled pooled{&pool, c.expected};
        const std::vector<Answer> got = Script(*c.data, c.budget, kInflateNoCap, {}, &whole, &pooled);
        EXPECT_EQ(whole, c.whole);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "step " << i;
    }
    // Cursor buffers of the image's size, not of the fixed input buffer and window.
    bool whole = false;
    uint64_t sized = 0, fixed = 0;
    const Pooled pooled{&pool, {500, 2000}};
    Script(small, 0, kInflateNoCap, {}, &whole, &pooled, &sized);
    Script(small, 0, kInflateNoCap, {}, &whole, nullptr, &fixed);
    EXPECT_LT(sized, 64u << 10);
    EXPECT_GT(fixed, kInflateInputBytes + kInflateWindowBytes);
}

// A batch of files through one pool maps its regions for the first file only; two
// streams open at once each have their own.
TEST(InflatePool, ABatchMapsRegionsOnlyForItsFirstFile) {
    const Bytes raw = SampleBytes(SampleKind::Image, 250000, 8);
    const Bytes rawSmall = SampleBytes(SampleKind::Image, 900, 9);
    const Bytes good = Compress(raw), small = Compress(rawSmall);
    const uint64_t before = SetWholeInflateBudget(1 << 20);
    InflatePool pool;
    InflatePoolScope bound(&pool);
    auto readAll = [](HostIo* io, const Bytes& want) {
        Bytes out(want.size());
        uint32_t n = 0;
        EXPECT_EQ(io->read(io, out.data(), static_cast<uint32_t>(out.size()), &n), kIoOk);
        EXPECT_TRUE(InflateUsesWholeImage(io));
        EXPECT_EQ(out, want);
    };
    for (int i = 0; i < 6; ++i) {
        const bool big = i % 2 == 0;
        HostIo* base = OpenMemoryStream(big ? good : small);
        HostIo* io = OpenInflateStream(base, kInflateModeImage);
        readAll(io, big ? raw : rawSmall);
        io->close(io);
        CloseBaseStream(base);
        EXPECT_EQ(pool.RegionsMapped(), 2u) << "file " << i;  // the compressed data and the image
    }
    HostIo* bases[2] = {OpenMemoryStream(good), OpenMemoryStream(small)};
    HostIo* ios[2] = {OpenInflateStream(bases[0], kInflateModeImage), OpenInflateStream(bases[1], kInflateModeImage)};
    readAll(ios[0], raw);
    readAll(ios[1], rawSmall);
    EXPECT_EQ(pool.RegionsMapped(), 3u);  // the second image's; the compressed data's region was free again
    for (int k = 0; k < 2; ++k) {
        ios[k]->close(ios[k]);
        CloseBaseStream(bases[k]);
    }
    SetWholeInflateBudget(before);
}

uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The range a host takes from the header the filter sends holds the image data of
// every PngSuite image, each colour type, bit depth and interlace method, and is
// narrow enough to steer by.
TEST(ImageDataRange, HoldsTheDataOfEveryPngSuiteImage) {
    size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PNGSUITE_DIR)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".png") continue;
        const FilterRun run = RunFilter(StaticFilterApi(), path);
        auto header = std::find_if(run.events.begin(), run.events.end(),
                                   [](const Event& e) { return e.rtn == Rtn::PutBitmapHeader; });
        if (header == run.events.end()) continue;
        const Bytes file = ReadFileBytes(path);
        ASSERT_GE(file.size(), 29u);
        const uint32_t w = Be32(file, 16), h = Be32(file, 20);
        const uint8_t depth = file[24], colour = file[25];
        const uint32_t samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        const uint32_t bits = samples * depth;
        const uint64_t data = file[28] ? Adam7Geometry(w, h, bits).totalBytes
                                       : uint64_t{h} * ((uint64_t{w} * bits + 7) / 8 + 1);
        const ImageDataRange range = ImageDataRangeOf(header->header);
        EXPECT_LE(range.least, data) << path;
        EXPECT_GE(range.most, data) << path;
        EXPECT_LE(range.most, 4 * data + 4 * uint64_t{h} + 14) << path;
        EXPECT_LE(data, 2 * range.least + 4 * uint64_t{h} + 14) << path;
        ++checked;
    }
    EXPECT_GT(checked, 150u);
}

}  // namespace
