/*
 * Checks the open call, which reads the signature and IHDR, fills the stream state and the bitmap
 * header, and answers the host's file record. Most tests build a header with IhdrFile, open it
 * through Opened or a Session of their own, and compare the state and the result: 0, 9 for a
 * refused file or version, 13 for no memory, 14 for a compression method. The order of the open's
 * steps matters throughout, since each kind of failure leaves a different part of the state
 * written. The last test calls ReadChunkHeader by itself, the routine that both the open and the
 * section's walk depend on.
 */
#include <gtest/gtest.h>

#include "png/chunk_io.h"
#include "png/chunk_types.h"
#include "png_test_util.h"
#include "decode/row_state.h"
#include "tests/support/filter_seams.h"

using namespace pngtest;

namespace {

// The values go into the file unchecked, so a test can also build headers that the open has to
// refuse. No image data is needed, because the open stops after IHDR's CRC.
Bytes IhdrFile(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace = 0, uint8_t compression = 0,
               uint8_t filter = 0) {
    return PngBuilder().Ihdr(w, h, depth, color, interlace, compression, filter).Iend().Build();
}

struct Opened {
    Session session{StaticFilterApi()};
    MemStream stream;
    // Declared last because its initialiser runs the open, for which session and stream must
    // already exist.
    uint16_t result;
    explicit Opened(Bytes file, uint32_t flags = 0, uint64_t optionHandle = 0)
        : stream(std::move(file)), result(session.Open(stream.io, flags, optionHandle)) {}
    StreamState& State() { return session.instance->state; }
    const BitmapHeader& Header() { return State().bitmapHeader; }
};

TEST(StreamOpen, ColourTypeAndDepthTable) {
    struct Case {
        uint8_t color, depth;
        uint16_t result;
        // bitsPerPixel describes the image the host is to receive, pixelBits what is reported
        // about the file. Colour 2 at depth 16 gives 24 and 48, since the host gets 8 bits a
        // channel; colour 6 at depth 8 gives 24 and 32, since alpha is not counted in the first
        // and shows in transparencyKind.
        uint32_t imageKind, bitsPerPixel, transparencyKind, pixelBits;
    };
    const Case cases[] = {
        {0, 1, 0, 4, 1, 0, 1},          {0, 2, 0, 2, 2, 0, 2},          {0, 4, 0, 2, 4, 0, 4},
        {0, 8, 0, 2, 8, 0, 8},          {0, 16, 0, 2, 8, 0, 16},        {2, 8, 0, 16, 24, 0, 24},
        {2, 16, 0, 16, 24, 0, 48},      {3, 1, 0, 8, 1, 0, 1},          {3, 2, 0, 8, 2, 0, 2},
        {3, 4, 0, 8, 4, 0, 4},          {3, 8, 0, 8, 8, 0, 8},          {4, 8, 0, 2, 8, 0x1020, 0},
        {4, 16, 0, 2, 8, 0x1020, 16},   {6, 8, 0, 16, 24, 0x1001, 32},  {6, 16, 0, 16, 24, 0x1001, 64},
        // Rejected pairs leave every format field at 0.
        {0, 0, 9, 0, 0, 0, 0},          {0, 3, 9, 0, 0, 0, 0},          {0, 32, 9, 0, 0, 0, 0},
        {2, 4, 9, 0, 0, 0, 0},          {3, 16, 9, 0, 0, 0, 0},         {4, 4, 9, 0, 0, 0, 0},
        {6, 2, 9, 0, 0, 0, 0},          {1, 8, 9, 0, 0, 0, 0},          {5, 8, 9, 0, 0, 0, 0},
        {7, 8, 9, 0, 0, 0, 0},          {255, 8, 9, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.color) + " depth " + std::to_string(c.depth));
        Opened o(IhdrFile(7, 5, c.depth, c.color));
        EXPECT_EQ(o.result, c.result);
        const BitmapHeader& h = o.Header();
        EXPECT_EQ(h.headerSize, 52u);
        EXPECT_EQ(h.imageKind, c.imageKind);
        // The size and the fixed fields are expected for refused pairs as well: the open writes
        // them before it judges colour type and depth. The file's own depth and colour type are
        // likewise kept in the state.
        EXPECT_EQ(h.width, 7u);
        EXPECT_EQ(h.height, 5u);
        EXPECT_EQ(h.width2, 7u);
        EXPECT_EQ(h.fixedOne1, 1u);
        EXPECT_EQ(h.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(h.fixedOne2, 1u);
        EXPECT_EQ(h.xResolution, 0u);
        EXPECT_EQ(h.yResolution, 0u);
        EXPECT_EQ(h.transparencyKind, c.transparencyKind);
        EXPECT_EQ(h.transparentValue, 0u);
        EXPECT_EQ(h.reserved, 0u);
        EXPECT_EQ(o.State().reportedPixelBits, c.pixelBits);
        EXPECT_EQ(o.State().bitDepth, c.depth);
        EXPECT_EQ(o.State().colorType, c.color);
    }
}

TEST(StreamOpen, ResultsAndTheirPrecedence) {
    // The length field is given apart from the data, so the two may disagree, and the CRC is
    // simply 0, which the open does not mind.
    auto withIhdrBytes = [](const Bytes& data, uint32_t lengthField) {
        return PngBuilder().Signature().RawChunk(lengthField, "IHDR", data, 0).Iend().Build();
    };
    Bytes ihdr13 = {0, 0, 0, 4, 0, 0, 0, 3, 8, 0, 0, 0, 0};
    Bytes badSignature = IhdrFile(4, 3, 8, 0);
    badSignature[0] = 'X';
    badSignature[7] = 'Y';
    Bytes badCrc = IhdrFile(4, 3, 8, 0);
    // Byte 29 is the first of IHDR's CRC: 8 signature bytes, 4 of length, 4 of type and 13 of data
    // come before it.
    badCrc[29] ^= 0xFF;

    struct Case {
        const char* name;
        Bytes file;
        uint16_t result;
        bool headerFilled;  // width and fixed fields written
    };
    // The order of the checks shows in the pairs. A zero width alone gives 9 with the header
    // filled, but together with compression 1 it gives 14 with the header unfilled, so compression
    // is judged first and the size, colour type and interlace only after the fields are written.
    const Case cases[] = {
        {"any signature passes", badSignature, 0, true},
        {"a wrong CRC passes", badCrc, 0, true},
        {"filter method 1 passes", IhdrFile(4, 3, 8, 0, 0, 0, 1), 0, true},
        {"12-byte file", Prefix(IhdrFile(4, 3, 8, 0), 12), 9, false},
        {"empty file", {}, 9, false},
        {"first chunk not IHDR", PngBuilder().Signature().Chunk("IHDr", ihdr13).Iend().Build(), 9, false},
        {"IHDR of length 12", withIhdrBytes(Prefix(ihdr13, 12), 12), 9, false},
        {"IHDR of length 14", withIhdrBytes(Concat({ihdr13, {0}}), 14), 9, false},
        {"IHDR length with bit 31", withIhdrBytes(ihdr13, 0x8000000D), 9, false},
        {"compression 1 before a zero width", IhdrFile(0, 3, 8, 0, 0, 1), 14, false},
        {"compression 1 before a bad colour type", IhdrFile(4, 3, 8, 7, 0, 1), 14, false},
        {"interlace 2", IhdrFile(4, 3, 8, 0, 2), 9, true},
        {"zero width", IhdrFile(0, 3, 8, 0), 9, true},
        {"zero height", IhdrFile(4, 0, 8, 0), 9, true},
        {"interlace 1", IhdrFile(4, 3, 8, 0, 1), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.file);
        EXPECT_EQ(o.result, c.result);
        const BitmapHeader& h = o.Header();
        EXPECT_EQ(h.fixedOne1, c.headerFilled ? 1u : 0u);
        EXPECT_EQ(h.width2, h.width);
        if (!c.headerFilled) {
            BitmapHeader zero{};
            // headerSize is written once an IHDR of length 13 is recognised, before the
            // compression check. A file refused for its compression therefore has 52 there and
            // zeros elsewhere, while one refused for its first chunk has zeros throughout.
            if (o.State().chunkType == kChunkIHDR && o.State().chunkLength == 13) zero.headerSize = 52;
            EXPECT_EQ(std::memcmp(&h, &zero, sizeof zero), 0);
        }
        EXPECT_NE(o.State().scratch, nullptr);  // kept for the close to release
    }
}

TEST(StreamOpen, CompressionMethodStopsBeforeTheLaterFields) {
    // Filter and interlace are both 1 in the file, so the zeros found in the state show that they
    // were not stored. The width is in the state but not yet in the bitmap header.
    Opened o(IhdrFile(4, 3, 8, 0, 1, 2, 1));
    EXPECT_EQ(o.result, 14);
    EXPECT_EQ(o.State().width, 4u);
    EXPECT_EQ(o.State().compressionMethod, 2);
    EXPECT_EQ(o.State().filterMethod, 0);
    EXPECT_EQ(o.State().interlaceMethod, 0);
    EXPECT_EQ(o.Header().headerSize, 52u);
    EXPECT_EQ(o.Header().width, 0u);
}

// A host that delivers IHDR a few bytes a read and fails one of those reads: the open
// tells it (9) wherever the failure falls, in the CRC's bytes too, for the section's
// walk goes on from where the open leaves the stream. A failing read that delivers
// every byte still asked for is a good one: the open succeeds and stands at 33.
TEST(StreamOpen, FailedReadOfIhdrIsToldUnderShortReads) {
    const Bytes file = IhdrFile(4, 3, 8, 0);
    struct Opening {
        uint16_t status;
        uint32_t at;
        std::vector<IoCall> reads;
    };
    auto open = [&](uint32_t cap, uint64_t failAt, bool failedReadsDeliver) {
        StreamFaults faults;
        faults.maxRead = cap;
        MemStream base(file, faults);
        ScriptedIo fake(base.io);
        fake.failOperation = failAt;
        fake.failedReadsDeliver = failedReadsDeliver;
        Session session(StaticFilterApi());
        // The members of a braced list are initialised from left to right, so the open has
        // finished before its reads are collected. The position is filled in afterwards, from the
        // base stream and before the close.
        Opening o{session.Open(fake.io()), 0, fake.Calls(IoCall::Read)};
        base.io->tell(base.io, &o.at);
        session.Close();
        return o;
    };
    for (uint32_t cap : {2u, 3u, 5u, 0u}) {
        SCOPED_TRACE("reads of at most " + std::to_string(cap) + " bytes");
        // A run without failures shows how the host's cap divides the reads, which tells the loop
        // which operation carries which bytes. A cap of 0 means no cap.
        const Opening clean = open(cap, 0, false);
        ASSERT_EQ(clean.status, 0);
        ASSERT_EQ(clean.at, 33u);
        // Operation 1 is the seek past the signature; the reads follow, the chunk
        // header's first, then IHDR's 13 data and 4 CRC bytes.
        uint32_t read = 0;
        for (size_t i = 0; i < clean.reads.size(); ++i) {
            const uint32_t from = read;
            read += static_cast<uint32_t>(clean.reads[i].value);
            // read adds up the bytes delivered so far and from is where this read began. Below 8
            // it belongs to the chunk header, which is not what this test is about.
            if (from < 8) continue;
            SCOPED_TRACE("IHDR bytes " + std::to_string(from - 8) + " on fail");
            // The seek is operation 1, so reads[0] is operation 2 and reads[i] is 2 + i.
            const uint64_t op = 2 + i;
            EXPECT_EQ(open(cap, op, false).status, kStatusBadStream);
            // The total reaches 8 + 13 + 4 = 25 only with the last read. Before that, a failing
            // read leaves bytes still to be fetched even when it delivers its own share, so the
            // open must answer with a bad stream.
            const bool completes = read == 8 + 17;
            const Opening delivered = open(cap, op, true);
            EXPECT_EQ(delivered.status, completes ? kStatusOk : kStatusBadStream);
            if (completes) {
                EXPECT_EQ(delivered.at, 33u);
            }
        }
    }
}

TEST(StreamOpen, AnswersTheFileRecordAndStartsTheState) {
    Session session(StaticFilterApi());
    // Leftovers of an earlier stream must not survive the open: its palette of 9
    // entries, and a saved position the host put back.
    Bytes palette;
    for (int i = 0; i < 9 * 3; ++i) palette.push_back(static_cast<uint8_t>(i));
    MemStream earlier(PngBuilder().Ihdr(4, 3, 8, 3).Chunk("PLTE", palette).Iend().Build());
    ASSERT_EQ(session.Open(earlier.io), 0);
    ASSERT_EQ(session.Section(), 0);
    ASSERT_EQ(session.instance->state.paletteCount, 9u);
    SaveRecord save;
    session.api.getData(&save, session.instance);
    save.savedPosition = 77;
    session.api.setData(&save, session.instance);

    MemStream stream(IhdrFile(4, 3, 8, 0));
    HostFileInfo info{};
    // Every byte gets a known filler, and flags and extension are set after it. Bytes the open
    // does not answer must still be 0x5C: formatName takes four, P, N, G and a zero, and the other
    // four keep the filler.
    std::memset(&info, 0x5C, sizeof info);
    // The option handle is taken from the fourth word; the other three hold different values, so
    // reading the wrong one would show.
    uint64_t words[4] = {1, 2, 3, 0xABCDEF0123ull};
    info.flags = 0x100;
    info.extension = words;
    ASSERT_EQ(session.api.streamOpen(stream.io, kInterfaceVersion, nullptr, &info, session.instance), 0);

    EXPECT_EQ(info.flags, 4u);
    EXPECT_EQ(info.filterFlags, 0x10100u);
    EXPECT_EQ(std::memcmp(info.formatName, "PNG\0", 4), 0);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(static_cast<uint8_t>(info.formatName[i]), 0x5C);
    for (uint8_t b : info.untouched) EXPECT_EQ(b, 0x5C);

    const StreamState& s = session.instance->state;
    EXPECT_EQ(s.optionHandle, 0xABCDEF0123ull);
    EXPECT_EQ(s.xmpAsProperties, 1u);
    EXPECT_EQ(s.hostIo, stream.io);
    // The type and length of IHDR stay in the state after the open, which has not read the next
    // chunk header.
    EXPECT_EQ(s.chunkType, kChunkIHDR);
    EXPECT_EQ(s.chunkLength, 13u);
    EXPECT_EQ(s.save.savedPosition, 0u);
    EXPECT_EQ(s.save.rowIndex, 0u);
    EXPECT_EQ(s.save.optionsRead, 0u);
    EXPECT_EQ(s.save.nextTagId, 500u);
    EXPECT_EQ(s.paletteCount, 0u);
    uint32_t at = 0;
    stream.io->tell(stream.io, &at);
    EXPECT_EQ(at, 33u);  // just after IHDR's CRC, where the section goes on
    session.Close();
}

TEST(StreamOpen, XmpModeAndOptionHandle) {
    struct Case {
        uint32_t flags;
        uint64_t handle;
        uint32_t raw, properties;
    };
    // Bit 0x80 asks for raw data and 0x100 for properties; with both set, properties win and raw
    // stays 0. The last case sets the other ten of the low twelve bits, which must select neither.
    const Case cases[] = {
        {0, 0, 0, 0}, {0x80, 0, 1, 0}, {0x100, 5, 0, 1}, {0x180, 6, 0, 1}, {0x7F | 0xE00, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Opened o(IhdrFile(4, 3, 8, 0), c.flags, c.handle);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.State().xmpAsRawData, c.raw);
        EXPECT_EQ(o.State().xmpAsProperties, c.properties);
        EXPECT_EQ(o.State().optionHandle, c.handle);
        o.session.Close();
    }
}

TEST(StreamOpen, WrongVersionTouchesNothingButKeepsHandleAndFlags) {
    Session session(StaticFilterApi());
    MemStream stream(IhdrFile(4, 3, 8, 0));
    uint64_t words[4] = {0, 0, 0, 42};
    HostFileInfo info{};
    info.flags = 0x80 | 0x3;
    info.filterFlags = 0x77;
    info.extension = words;
    const HostFileInfo before = info;
    const uint64_t live = HeapLiveBlocks();

    EXPECT_EQ(session.api.streamOpen(stream.io, 1573, nullptr, &info, session.instance), 9);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(HeapLiveBlocks(), live);
    // A sum of unsigned counters is 0 only if each of them is, so the stream was not touched in
    // any of the three ways.
    EXPECT_EQ(stream.Stats()->reads + stream.Stats()->seeks + stream.Stats()->tells, 0u);
    const StreamState& s = session.instance->state;
    EXPECT_EQ(s.optionHandle, 42u);
    EXPECT_EQ(s.xmpAsRawData, 1u);
    EXPECT_EQ(s.hostIo, nullptr);
    // A started state has 500 here, so 0 shows that the open turned back before starting it,
    // although it had already taken the handle and the flags.
    EXPECT_EQ(s.save.nextTagId, 0u);
}

TEST(StreamOpen, NoMemoryForScratch) {
    HeapFailureGuard guard;
    Session session(StaticFilterApi());
    MemStream stream(IhdrFile(4, 3, 8, 0));
    HostFileInfo info{};
    const uint64_t live = HeapLiveBlocks();
    HeapFailAllocationAt(1);
    EXPECT_EQ(session.api.streamOpen(stream.io, kInterfaceVersion, nullptr, &info, session.instance), 13);
    HeapFailAllocationAt(0);
    EXPECT_EQ(HeapLiveBlocks(), live);
    EXPECT_EQ(info.flags, 4u);  // answered before the allocation
    EXPECT_EQ(session.instance->state.hostIo, stream.io);
    EXPECT_EQ(session.instance->state.scratch, nullptr);
    // The scratch is obtained before the first access to the stream, so a failure there leaves the
    // position where the host had it.
    EXPECT_EQ(stream.Stats()->reads + stream.Stats()->seeks, 0u);
}

// A file cut anywhere in the signature or IHDR opens exactly as the same file with
// the missing bytes zero (or fails on the chunk header when that is cut).
TEST(StreamOpen, TruncatedHeaderReadsAsZeros) {
    const Bytes full = PngBuilder().Ihdr(0x01020304, 0x0A0B0C0D, 8, 6, 1).Build();  // 33 bytes
    ASSERT_EQ(full.size(), 33u);
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Opened truncated(Prefix(full, cut));
        // 8 signature bytes and 8 of chunk header make 16. With fewer the header is short, does
        // not read as IHDR, and the open fails before it writes headerSize.
        if (cut < 16) {
            EXPECT_EQ(truncated.result, 9);
            EXPECT_EQ(truncated.Header().headerSize, 0u);
            continue;
        }
        Bytes padded = full;
        // Cut at 18, for example, the width reads as 0x01020000 and all that follows as 0. The
        // result need not be success: at 20 the height is 0, and both files are refused alike.
        for (size_t i = cut; i < padded.size(); ++i) padded[i] = 0;
        Opened reference(padded);
        EXPECT_EQ(truncated.result, reference.result);
        EXPECT_EQ(std::memcmp(&truncated.Header(), &reference.Header(), sizeof(BitmapHeader)), 0);
        EXPECT_EQ(truncated.State().width, reference.State().width);
        EXPECT_EQ(truncated.State().interlaceMethod, reference.State().interlaceMethod);
    }
}

// A host that leaves junk in the part of the buffer it did not deliver: the open
// must not take IHDR fields from it.
TEST(StreamOpen, UndeliveredIhdrBytesAreZero) {
    Session session(StaticFilterApi());
    MemStream base(Prefix(IhdrFile(4, 3, 8, 0), 16 + 9));  // data cut after the bit depth
    ScriptedIo scripted(base.io);
    // Only 9 of the 13 data bytes arrive, so colour type, compression, filter and interlace would
    // be whatever the host left in the buffer. Read as zeros they make an 8-bit image of colour
    // type 0, which opens.
    scripted.scribble = true;
    HostFileInfo info{};
    uint16_t result = session.api.streamOpen(&scripted.io, kInterfaceVersion, nullptr, &info, session.instance);
    const StreamState& s = session.instance->state;
    EXPECT_EQ(s.width, 4u);
    EXPECT_EQ(s.bitDepth, 8);
    EXPECT_EQ(s.colorType, 0);
    EXPECT_EQ(s.compressionMethod, 0);  // junk would have made this 14
    EXPECT_EQ(s.interlaceMethod, 0);
    EXPECT_EQ(result, 0);
    session.Close();
}

TEST(StreamOpen, ReopenWithoutCloseFreesTheEarlierStream) {
    const uint64_t live = HeapLiveBlocks();
    {
        Session session(StaticFilterApi());
        // There is no IDAT, yet the section sets the rows up, so the first stream holds row blocks
        // when the second is opened over it.
        MemStream first(PngBuilder().Ihdr(9, 9, 8, 2, 1).Iend().Build());
        ASSERT_EQ(session.Open(first.io), 0);
        ASSERT_EQ(session.Section(), 0);
        ASSERT_EQ(Rows(&session.instance->state).rowsReady, 1u);
        const uint64_t withRows = HeapLiveBlocks();
        MemStream second(IhdrFile(4, 3, 8, 0));
        ASSERT_EQ(session.Open(second.io), 0);
        EXPECT_EQ(HeapLiveBlocks(), withRows - 15);  // the delivered row, a strip and a row before for each of 7 passes; one scratch for another
        session.Close();
    }
    EXPECT_EQ(HeapLiveBlocks(), live);
}

TEST(ChunkHeader, ReadRules) {
    struct Case {
        const char* name;
        Bytes bytes;
        StreamFaults faults;
        int32_t status;
        uint32_t length, type;
    };
    StreamFaults failing;
    failing.failAtOffset = 3;
    // The type is read with its first letter in the top byte, so abcd becomes 0x61626364. A header
    // cut after 5 bytes drops its partial length and reads as an IEND of length 0 with status 0;
    // no bytes or a failing read gives the same IEND with a negative status. Only the length with
    // bit 31 fails and still keeps what was read.
    const Case cases[] = {
        {"whole header", Concat({Be32(13), {'I', 'H', 'D', 'R'}}), {}, 0, 13, kChunkIHDR},
        {"length bit 31 is stored", Concat({Be32(0x80000001), {'t', 'E', 'X', 't'}}), {}, -1, 0x80000001, kChunkTEXT},
        {"largest legal length", Concat({Be32(0x7FFFFFFF), {'a', 'b', 'c', 'd'}}), {}, 0, 0x7FFFFFFF, 0x61626364},
        {"short header reads as IEND", {0, 0, 0, 5, 'P'}, {}, 0, 0, kChunkIEND},
        {"end of data", {}, {}, -9, 0, kChunkIEND},
        {"failing read", Concat({Be32(13), {'I', 'H', 'D', 'R'}}), failing, -5, 0, kChunkIEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemStream stream(c.bytes, c.faults);
        // A zeroed state is enough: PointChunkWalkAt supplies what the read needs, without an
        // open.
        StreamState s{};
        PointChunkWalkAt(&s, stream.io, 99);
        EXPECT_EQ(ReadChunkHeader(&s), c.status);
        EXPECT_EQ(s.chunkLength, c.length);
        EXPECT_EQ(s.chunkType, c.type);
    }
}

}  // namespace
