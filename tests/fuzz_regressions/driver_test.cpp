// The fuzz driver's invariants must see faults, or a clean fuzz run means nothing: a
// stand-in filter that breaks one promise at a time is caught every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/row_geometry.h"
#include "decode/row_state.h"
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "filter/instance.h"
#include "tests/support/filter_seams.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace {

constexpr uint32_t kWidth = 4, kHeight = 3;

// The defaults describe a filter that keeps every promise, such as 2 transparency entries for its
// palette of 2. Each case changes a single field, so a report can be traced to one cause.
struct Fault {
    const char* name;
    const char* expected;  // part of the failure message
    uint32_t transparencyEntries = 2;
    uint32_t chars = 5;
    int headers = 1;
    uint32_t extraRows = 0;
    bool leakOnClose = false;
    bool driftOnReread = false;
    uint16_t breakCode = kBreakRowDone;
};
// Global because the entries of a FilterApi are plain functions, with no other way to receive the
// case.
Fault gFault;
// Lives outside the save record on purpose: restoring the record does not turn it back, so a
// repeated read sees a different number.
uint32_t gReadCalls = 0;

uint16_t FakeOpen(HostIo*, uint16_t, void*, HostFileInfo*, FilterInstance*) { return kStatusOk; }

// Makes the host calls of a section for a two-colour palette image, in a fixed order: palette,
// transparency, one tag with text, then the bitmap header. The file itself is never looked at.
uint16_t FakeSection(HostIo*, FilterInstance* in) {
    hostcall::SectionStart(in);
    hostcall::BeginPalette(in);
    hostcall::PutPaletteEntry(in, 1, 2, 3);
    hostcall::PutPaletteEntry(in, 4, 5, 6);
    hostcall::EndPalette(in);
    hostcall::BeginTransparencyPalette(in);
    for (uint32_t i = 0; i < gFault.transparencyEntries; ++i) hostcall::PutTransparencyEntry(in, 0);
    hostcall::EndTransparencyPalette(in);
    uint32_t id = 503;
    hostcall::BeginTag(in, kTagElement, id, &id);
    std::vector<uint16_t> units(gFault.chars, 'x');
    hostcall::PutChars(in, units.data(), gFault.chars, kCharsetLatin1);
    hostcall::EndTag(in, kTagElement, id);
    BitmapHeader h{52, 8, kWidth, kHeight, kWidth, 1, 8, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < gFault.headers; ++i) hostcall::PutBitmapHeader(in, &h);
    in->state.save.rowIndex = 0;
    return kStatusOk;
}

// Keeps its position in the save record alone, so restoring the record is enough to repeat a call.
// With no fault set, the repeat gives the same rows.
uint16_t FakeRead(HostIo*, FilterInstance* in) {
    SaveRecord& s = in->state.save;
    ++gReadCalls;
    while (s.rowIndex < kHeight + gFault.extraRows) {
        uint8_t row[kWidth];
        for (uint32_t x = 0; x < kWidth; ++x)
            row[x] = static_cast<uint8_t>(s.rowIndex * 16 + x + (gFault.driftOnReread ? gReadCalls : 0));
        hostcall::PutScanLine(in, row);
        // Advanced before the break call, so that a host which stops here resumes at the next row
        // and does not get this one twice.
        ++s.rowIndex;
        if (hostcall::PutBreak(in, gFault.breakCode)) break;
    }
    // Also reached when the host stopped at the very last row, so the end of the image is reported
    // in the same call.
    if (s.rowIndex >= kHeight + gFault.extraRows) hostcall::PutBreak(in, kBreakNoMoreRows);
    ++s.readCount;
    return kStatusOk;
}

void* gLeaked = nullptr;

void FakeClose(HostIo*, FilterInstance*) {
    // Leaks one block however often close is called, and keeps its address so that the test can
    // release it afterwards.
    if (gFault.leakOnClose && !gLeaked) gLeaked = HeapAllocate(16);  // the fault under test
}

std::string DecodeWithFault(const Fault& fault, bool lean = false) {
    gFault = fault;
    gReadCalls = 0;
    // Only the four stream entries are replaced; allocation, the save record and routine
    // registration remain the real ones.
    FilterApi api = StaticFilterApi();
    api.streamOpen = FakeOpen;
    api.streamSection = FakeSection;
    api.streamRead = FakeRead;
    api.streamClose = FakeClose;
    DecodeOptions options;
    options.rowsPerCall = 1;
    options.saveSelector = 1;
    Bytes file = PngBuilder().Ihdr(kWidth, kHeight, 8, 3).Iend().Build();
    std::string all;
    for (const auto& f : DecodeFile(api, file, lean ? LeanOptions(options) : options).failures) all += f + "\n";
    // Released only after the decode, since the driver has to find the block still live. In cases
    // without a leak the pointer is null.
    HeapRelease(gLeaked);
    gLeaked = nullptr;
    return all;
}

TEST(FuzzDriver, EachBrokenPromiseIsReported) {
    EXPECT_EQ(DecodeWithFault({"clean", ""}), "");
    const Fault faults[] = {
        {.name = "transparency", .expected = "3 transparency entries for a palette of 2", .transparencyEntries = 3},
        {.name = "chars", .expected = "PutChars count 257", .chars = 257},
        {.name = "headers", .expected = "BitmapHeader 2 times", .headers = 2},
        {.name = "rows", .expected = "row 4 delivered, image height 3", .extraRows = 1},
        {.name = "leak", .expected = "blocks besides the instance left after close", .leakOnClose = true},
        {.name = "reread", .expected = "re-read of call 1 differs", .driftOnReread = true},
        {.name = "break", .expected = "PutBreak code 7", .breakCode = 7},
    };
    for (const Fault& f : faults) {
        std::string failures = DecodeWithFault(f);
        // Looks for the message among all of them, because one fault may break more than one
        // invariant.
        EXPECT_NE(failures.find(f.expected), std::string::npos) << f.name << ":\n" << failures;
        // The lean mode reads each call once; every other fault it sees as well.
        if (f.driftOnReread) continue;
        failures = DecodeWithFault(f, true);
        EXPECT_NE(failures.find(f.expected), std::string::npos) << "lean: " << f.name << ":\n" << failures;
    }
    EXPECT_EQ(DecodeWithFault({"clean", ""}, true), "");
}

TEST(FuzzDriver, ChunkScanFindsTheFirstImageDataWhereTheWalkWould) {
    Bytes raw = {0, 1, 2, 3};
    Bytes file = PngBuilder().Ihdr(3, 1, 8, 0).Chunk("tEXt", {'k', 0, 'v'}).Idat(raw).Iend().Build();
    uint32_t at = 0;
    ASSERT_TRUE(FirstImageDataOffset(file, &at));
    // 8 bytes of signature, 25 of IHDR (12 of framing and 13 of data), 15 of tEXt (12 and 3), then
    // the length and type of IDAT: the first data byte is at 56.
    EXPECT_EQ(at, 8u + 25 + 15 + 8);
    // An IDAT after IEND does not count, because the walk stops at IEND.
    Bytes none = PngBuilder().Ihdr(3, 1, 8, 0).Iend().Chunk("IDAT", raw).Build();
    EXPECT_FALSE(FirstImageDataOffset(none, &at));
}

// What the filter runs with inside a read call: the kernel set, and the rows a strip
// of 1-byte rows may hold.
FilterApi gStatic;
kernels::Set gSetSeen = kernels::Set::Scalar;
uint32_t gStripRowsSeen = 0;
// Stands in front of the real read and samples the settings while a decode is running, the only
// time a choice is in force.
uint16_t WatchedRead(HostIo* io, FilterInstance* in) {
    gSetSeen = kernels::ActiveSet();
    gStripRowsSeen = StripCapacity(0, 1000);
    return gStatic.streamRead(io, in);
}

// Decodes each image once with the default settings as the reference, then once for each kernel
// choice, and requires identical rows. The sampled settings prove that the choice was really used
// and not silently ignored.
TEST(FuzzDriver, EachKernelChoiceRunsForItsDecodeOnlyAndDecodesPngSuiteAlike) {
    gStatic = StaticFilterApi();
    FilterApi api = gStatic;
    api.streamRead = WatchedRead;
    const kernels::Set chosen = kernels::ActiveSet();
    std::vector<std::filesystem::path> files;
    // Names starting with x are the deliberately corrupt files of PngSuite, which have no rows to
    // compare.
    for (const auto& e : std::filesystem::directory_iterator(PNGSUITE_DIR))
        if (e.path().extension() == ".png" && e.path().filename().string()[0] != 'x') files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the order of runs the same everywhere.
    std::sort(files.begin(), files.end());
    // Guards against an empty or wrong directory, with which the loop would pass without testing
    // anything.
    ASSERT_GT(files.size(), 100u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadFileBytes(path.string());
        DecodeOptions options;
        options.rowsPerCall = 3;
        const DecodeResult plain = DecodeFile(api, file, options);
        ASSERT_EQ(plain.failures, std::vector<std::string>());
        ASSERT_FALSE(plain.rows.empty());
        EXPECT_EQ(gSetSeen, chosen);
        EXPECT_EQ(gStripRowsSeen, kMaxStripRows);
        // Every value of the choice's 5 bits.
        for (uint8_t bits = 0; bits < 32; ++bits) {
            options.kernels = KernelChoiceFrom(bits);
            SCOPED_TRACE(testing::Message() << "kernel bits " << int(bits));
            const DecodeResult r = DecodeFile(api, file, options);
            EXPECT_EQ(r.failures, std::vector<std::string>());
            EXPECT_TRUE(r.rows == plain.rows);
            const kernels::Set wanted = options.kernels.set.value_or(chosen);
            // A set this machine lacks must fall back to a lower one it does have, so the test
            // also passes on older processors.
            if (kernels::Supported(wanted))
                EXPECT_EQ(gSetSeen, wanted);
            else
                EXPECT_TRUE(gSetSeen < wanted && kernels::Supported(gSetSeen));
            // Bits 3 and 4 pick the strip size: 13, binary 01101, gives index 1.
            EXPECT_EQ(gStripRowsSeen, kStripRowChoices[bits >> 3]);
        }
    }
    // Nothing outlives the decode that chose it.
    EXPECT_EQ(kernels::ActiveSet(), chosen);
    EXPECT_EQ(StripCapacity(0, 1000), kMaxStripRows);
}

}  // namespace
