// A host operation that fails while the image is described: where it is told, and
// that nothing is taken from the bytes it did not deliver.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/call_record.h"
#include "tests/support/fuzz_driver.h"
#include "png_test_util.h"

using namespace pngtest;

namespace {

// Rows of any bytes: filter types beyond 4 leave a row as stored.
Bytes AnyRows(size_t bytes) { return Bytes(bytes, 100); }

Bytes Indexed() {
    PngBuilder b;
    b.Ihdr(3, 2, 2, 3).Chunk("PLTE", Bytes(12, 7)).Chunk("tRNS", {0, 128, 255});
    return b.Idat(AnyRows(4)).Iend().Build();
}
Bytes GreyInterlaced() {
    return PngBuilder()
        .Ihdr(4, 4, 8, 0, 1)
        .Chunk("tRNS", {0, 9})
        .Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
        .Chunk("gAMA", Be32(45455))
        .Idat(AnyRows(64))
        .Iend()
        .Build();
}
Bytes Truecolour() {
    return PngBuilder().Ihdr(2, 2, 8, 2).Chunk("tRNS", {0, 1, 0, 2, 0, 3}).Idat(AnyRows(14)).Iend().Build();
}
Bytes WithText() {
    return PngBuilder().Ihdr(4, 2, 8, 0).Chunk("tEXt", {'T', 0, 'H', 'i'}).Idat(AnyRows(10)).Iend().Build();
}

enum class Told { BailOut, OpenRefused, Nothing };

struct FaultCase {
    const char* name;
    Bytes file;
    IoCall::Op op;  // the first operation of this kind on the file stream ...
    uint32_t arg;   // ... asking this count (reads) or with this mode (seeks)
    int nth;        // ... the nth such one
    Told told;
    // What the header the host receives then holds, and the palette entries reported.
    uint32_t transparencyKind = 0, xResolution = 0, paletteEntries = 0;
    // A failing read that delivers every byte is a good one; a header's is not.
    bool deliveredIsGood = true;
};

DecodeResult Decode(const Bytes& file, uint64_t failAt, bool failedReadsDeliver, std::unique_ptr<FakeStream>* fake) {
    DecodeOptions o;
    o.compareReread = failAt == 0;
    o.wrapStream = [&](HostIo* stream) {
        *fake = std::make_unique<FakeStream>(stream);
        (*fake)->failOperation = failAt;
        (*fake)->failedReadsDeliver = failedReadsDeliver;
        return (*fake)->io();
    };
    return DecodeFile(StaticFilterApi(), file, o);
}

// The number, counted as the fake counts them, of the operation the case names.
uint64_t OperationOf(const FakeStream& fake, const FaultCase& c) {
    uint64_t k = 0;
    int seen = 0;
    for (const IoCall& call : fake.calls) {
        if (call.op == IoCall::Close) continue;
        ++k;
        const bool counted = call.op == IoCall::Read || call.op == IoCall::Seek;
        if (call.op == c.op && call.stream == 0 && (!counted || call.arg == c.arg) && ++seen == c.nth) return k;
    }
    return 0;
}

std::vector<Event> All(const DecodeResult& r) {
    std::vector<Event> all = r.sectionEvents;
    for (const auto& call : r.calls) all.insert(all.end(), call.begin(), call.end());
    return all;
}

TEST(HostFaults, ToldWhereTheImageDependsOnThem) {
    const FaultCase cases[] = {
        {"open's seek past the signature", Indexed(), IoCall::Seek, kSeekAbsolute, 1, Told::OpenRefused},
        {"IHDR data", Indexed(), IoCall::Read, 17, 1, Told::OpenRefused},
        {"chunk header", Indexed(), IoCall::Read, 8, 2, Told::BailOut, 0, 0, 0, false},
        {"PLTE", Indexed(), IoCall::Read, 12, 1, Told::BailOut},
        {"tRNS of a palette", Indexed(), IoCall::Read, 3, 1, Told::BailOut, 4, 0, 4},
        {"tRNS grey key", GreyInterlaced(), IoCall::Read, 2, 1, Told::BailOut},
        {"tRNS colour key", Truecolour(), IoCall::Read, 6, 1, Told::BailOut},
        {"pHYs", GreyInterlaced(), IoCall::Read, 9, 1, Told::BailOut, 8},
        {"gAMA position", GreyInterlaced(), IoCall::Tell, 0, 1, Told::BailOut, 8, 72},
        {"gAMA value", GreyInterlaced(), IoCall::Read, 4, 1, Told::BailOut, 8, 72},
        {"skip after a chunk", Indexed(), IoCall::Seek, kSeekRelative, 1, Told::BailOut, 0, 0, 4},
        {"first IDAT's position", Truecolour(), IoCall::Tell, 0, 1, Told::BailOut, 8},
        {"text, back to its first byte", WithText(), IoCall::Seek, kSeekAbsolute, 2, Told::BailOut},
        {"text itself", WithText(), IoCall::Read, 4, 1, Told::Nothing},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeStream> fake;
        const DecodeResult clean = Decode(c.file, 0, false, &fake);
        ASSERT_TRUE(clean.failures.empty()) << clean.failures.front();
        const uint64_t k = OperationOf(*fake, c);
        ASSERT_NE(k, 0u);

        const DecodeResult faulted = Decode(c.file, k, false, &fake);
        EXPECT_TRUE(faulted.failures.empty()) << faulted.failures.front();
        EXPECT_EQ(fake->operationsFailed, 1u);
        switch (c.told) {
            case Told::OpenRefused:
                EXPECT_EQ(faulted.openStatus, kStatusBadStream);
                EXPECT_TRUE(faulted.sectionEvents.empty());
                break;
            case Told::BailOut: {
                ASSERT_EQ(faulted.sectionStatus, kStatusOk);
                EXPECT_EQ(CountOf(faulted.sectionEvents, Rtn::BailOut), 1);
                const std::vector<Event> headers = Only(faulted.sectionEvents, Rtn::PutBitmapHeader);
                ASSERT_EQ(headers.size(), 1u);
                EXPECT_EQ(headers[0].header.transparencyKind, c.transparencyKind);
                EXPECT_EQ(headers[0].header.xResolution, c.xResolution);
                EXPECT_EQ(CountOf(faulted.sectionEvents, Rtn::PutPaletteEntry), static_cast<int>(c.paletteEntries));
                EXPECT_TRUE(faulted.rows.empty());  // the image data are never reached
                break;
            }
            case Told::Nothing:
                EXPECT_FALSE(faulted.bailedOut);
                EXPECT_EQ(faulted.rows, clean.rows);
                break;
        }

        // A read that reports failure but delivers every byte goes on as a good one.
        if (c.op == IoCall::Read && c.deliveredIsGood) {
            const DecodeResult delivered = Decode(c.file, k, true, &fake);
            EXPECT_EQ(CallRecord(All(delivered), nullptr), CallRecord(All(clean), nullptr));
        }
    }
}

}  // namespace
