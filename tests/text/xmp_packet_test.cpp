// iTXt routing and the XMP packet hand-off, called as the chunk walk calls them.
#include <gtest/gtest.h>

#include "tests/text/text_rig.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kLead = TextRig::kLead;

Bytes XmpChunk(const std::string& lang, const std::string& translated, const Bytes& packet, uint8_t flag = 0,
               uint8_t method = 0) {
    return Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{flag, method}, B(lang), Nul(), B(translated), Nul(), packet});
}

std::string Region(uint32_t start, uint32_t length) {
    return "Info 193 8 " + std::to_string(start) + " " + std::to_string(length);
}
Lines RawData(uint32_t start, uint32_t length) {
    return {"BeginEmbedded ->0", Region(start, length), "Info 194 0 0 0", "EndEmbedded 4E11 0"};
}

enum Mode { kNone, kRaw, kProperties };

// Through the open's file flags, as a host chooses the mode: the state starts afresh.
void SetMode(TextRig& rig, Mode m) {
    rig.Open(m == kRaw ? kFileFlagXmpRawData : m == kProperties ? kFileFlagXmpProperties : 0);
}

void ExpectBack(TextRig& rig) {
    EXPECT_EQ(rig.Position(), rig.dataStart);
    EXPECT_EQ(rig.spy().liveDerived(), 0);
    EXPECT_EQ(rig.state().save.nextTagId, 503u);
}

TEST(XmpPacket, RawDataRegions) {
    struct Case {
        const char* name;
        Bytes data;
        Lines expected;
    };
    const Bytes big = XmpChunk(std::string(5000, 'e'), "t", B("<x/>"));
    const Case cases[] = {
        {"smallest: 23 bytes, empty tags, one packet byte", XmpChunk("", "", B("P")), RawData(kLead + 22, 1)},
        {"language tag of 2, translated keyword of 3", XmpChunk("en", "abc", B("<packet/>")),
         RawData(kLead + 27, 9)},
        {"compressed flag: handed over as it stands", XmpChunk("", "", Zlib(B("<x/>")), 1, 0),
         RawData(kLead + 22, static_cast<uint32_t>(Zlib(B("<x/>")).size()))},
        {"tags past the first block", big, RawData(kLead + 18 + 2 + 5001 + 2, 4)},
        {"only one NUL in the chunk; NULs after it do not count",
         Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, B("en"), Nul(), B("abc")}), {}},
        {"second NUL is the chunk's last byte", Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, B("en"), Nul(), B("abc"), Nul()}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(c.data);
        SetMode(rig, kRaw);
        rig.Run(RouteInternationalTextChunk);
        EXPECT_EQ(rig.Script(), c.expected);
        ExpectBack(rig);
    }
}

TEST(XmpPacket, RoutingThresholdAndModes) {
    // 22 bytes cannot hold a packet: an ordinary text element. 23 bytes with both modes
    // off: nothing at all, not even text.
    const Bytes chunk22 = Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, Nul(), Nul()});
    const Bytes chunk23 = XmpChunk("", "", B("P"));
    struct Case {
        const char* name;
        const Bytes* data;
        Mode mode;
        size_t events;
        uint32_t nextTagId;
    };
    const Case cases[] = {
        {"22 bytes, raw mode", &chunk22, kRaw, 5, 504},
        {"22 bytes, no mode", &chunk22, kNone, 5, 504},
        {"23 bytes, raw mode", &chunk23, kRaw, 4, 503},
        {"23 bytes, no mode", &chunk23, kNone, 0, 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(*c.data);
        SetMode(rig, c.mode);
        rig.Run(RouteInternationalTextChunk);
        EXPECT_EQ(rig.host.events.size(), c.events);
        EXPECT_EQ(rig.state().save.nextTagId, c.nextTagId);
        EXPECT_EQ(rig.Position(), rig.dataStart);
    }
}

TEST(XmpPacket, HostStreamCallsOfRawMode) {
    TextRig rig;
    const Bytes data = XmpChunk("en", "abc", B("<packet/>"));
    rig.Load(data);
    SetMode(rig, kRaw);
    rig.Run(RouteInternationalTextChunk);
    const auto& c = rig.spy().calls;
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].op, IoCall::Tell);
    EXPECT_EQ(c[1].op, IoCall::Read);
    EXPECT_EQ(c[1].arg, 18u);
    EXPECT_EQ(c[2].op, IoCall::Seek);  // to the byte after the keyword's NUL
    EXPECT_EQ(c[2].arg, kSeekAbsolute);
    EXPECT_EQ(c[2].value, kLead + 18);
    EXPECT_EQ(c[3].op, IoCall::Seek);  // over flag and method
    EXPECT_EQ(c[3].arg, kSeekRelative);
    EXPECT_EQ(c[3].value, 2);
    EXPECT_EQ(c[4].op, IoCall::Read);  // the whole length after the keyword, not what is left
    EXPECT_EQ(c[4].arg, data.size() - 18);
    EXPECT_EQ(c[5].op, IoCall::Seek);
    EXPECT_EQ(c[5].value, kLead);
}

TEST(XmpPacket, PropertiesModeHandsTheReaderExactlyThePacket) {
    const Bytes packet = B(
        "<x:xmpmeta xmlns:x='urn:x'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/png</dc:format>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>");
    TextRig rig;
    const Bytes data = XmpChunk("", "", packet);
    rig.Load(data);
    SetMode(rig, kProperties);
    rig.Run(RouteInternationalTextChunk);

    EXPECT_EQ(rig.Script(), (Lines{"Begin 80400000 268435456 null", "Begin 80410000 1 null", "Begin 80420000 1 null",
                                   "Chars U8 'dc:format'", "End 80420000 1", "Chars U8 'image/png'",
                                   "End 80410000 1", "End 80400000 268435456"}));
    auto opens = rig.spy().Calls(IoCall::OpenDerived);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].arg, kDerivedRange);
    EXPECT_EQ(opens[0].range.base, rig.spy().io());
    EXPECT_EQ(opens[0].range.start, kLead + 22u);
    EXPECT_EQ(opens[0].range.end, kLead + 22u + packet.size());
    // The reader read the packet through the range stream, which was closed after it.
    EXPECT_FALSE(rig.spy().Calls(IoCall::Read, 1).empty());
    ASSERT_EQ(rig.spy().Calls(IoCall::Close).size(), 1u);
    EXPECT_EQ(rig.spy().Calls(IoCall::Close)[0].stream, 1);
    ExpectBack(rig);
}

TEST(XmpPacket, RangeRefusedMeansNoTagsAndNoReader) {
    TextRig rig;
    rig.Load(XmpChunk("", "", B("<a/>")));
    rig.spy().refuseRange = true;
    SetMode(rig, kProperties);
    rig.Run(RouteInternationalTextChunk);
    EXPECT_TRUE(rig.host.events.empty());
    ExpectBack(rig);
}

TEST(XmpPacket, KeywordReadInPiecesIsStillRecognised) {
    StreamFaults faults;
    faults.maxRead = 5;
    TextRig rig;
    rig.Load(XmpChunk("en", "abc", B("<packet/>")), faults);
    SetMode(rig, kRaw);
    rig.Run(RouteInternationalTextChunk);
    EXPECT_EQ(rig.Script(), RawData(kLead + 27, 9));
    ExpectBack(rig);
}

TEST(XmpPacket, StaleScratchIsNotTakenForTheKeyword) {
    // The file ends ten bytes into the chunk; scratch still holds an earlier XMP
    // keyword. Only what was read now decides: this is an ordinary, cut-short iTXt.
    TextRig rig;
    SetMode(rig, kRaw);
    rig.Load(Cat({B("XML:com.adobe.xmp"), Nul()}));
    ReadIntoScratch(&rig.state(), 18);
    rig.Load(B("XML:com.ad"), {}, kLead, {});
    PointChunkWalkAt(&rig.state(), rig.spy().io(), 40);
    rig.Run(RouteInternationalTextChunk);
    EXPECT_EQ(rig.Script(), (Lines{"Begin A0010004 503 ->503", "Begin 201C0000 503 ->503", "Chars L1 'XML:com.ad'",
                                   "End 201C0000 FFFFFFFF", "End A0010004 503"}));
    EXPECT_EQ(rig.Position(), rig.dataStart);
}

TEST(XmpPacket, FailuresAreSilent) {
    struct Case {
        const char* name;
        StreamFaults faults;
        uint64_t failOperation;  // of the handler's operations, counted from 1 (0: none)
    };
    StreamFaults failInTags;
    failInTags.failAtOffset = kLead + 21;  // inside the language tag
    // The tell, then the keyword's read: a packet whose keyword could not be read is
    // no text either.
    const Case cases[] = {
        {"read fails in the tags", failInTags, 0}, {"tell fails", {}, 1}, {"keyword read fails", {}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(XmpChunk("en", "abc", B("<packet/>")), c.faults);
        rig.spy().failOperation = c.failOperation;
        SetMode(rig, kRaw);
        rig.Run(RouteInternationalTextChunk);
        EXPECT_TRUE(rig.host.events.empty());
        EXPECT_EQ(rig.Position(), rig.dataStart);
    }
}

// A stream that tells positions shifted by a constant: the chunk's bytes are real, but
// its told position is near the top of the 32-bit range.
struct ShiftedIo {
    HostIo io;
    HostIo* inner;
    uint32_t shift;
    static ShiftedIo* S(HostIo* io) { return reinterpret_cast<ShiftedIo*>(io); }
    static int32_t Close(HostIo*) { return 0; }
    static int32_t Read(HostIo* io, void* b, uint32_t n, uint32_t* got) { return S(io)->inner->read(S(io)->inner, b, n, got); }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t off) {
        ShiftedIo* s = S(io);
        if (mode == kSeekAbsolute) off = static_cast<int32_t>(static_cast<uint32_t>(off) - s->shift);
        return s->inner->seek(s->inner, mode, off);
    }
    static int32_t Tell(HostIo* io, uint32_t* p) {
        int32_t r = S(io)->inner->tell(S(io)->inner, p);
        *p += S(io)->shift;
        return r;
    }
};

TEST(XmpPacket, PositionPlusLengthBeyond32Bits) {
    for (Mode m : {kRaw, kProperties}) {
        TextRig rig;
        const Bytes data = XmpChunk("", "", B("<a/>"));
        rig.Load(data);
        SetMode(rig, m);
        ShiftedIo shifted{};
        FillUnusedSlots(&shifted.io);
        shifted.io.close = ShiftedIo::Close;
        shifted.io.read = ShiftedIo::Read;
        shifted.io.seek = ShiftedIo::Seek;
        shifted.io.tell = ShiftedIo::Tell;
        shifted.io.openDerived = HostOpenDerived;
        shifted.inner = rig.spy().io();
        shifted.shift = 0xFFFFFFFFu - kLead - static_cast<uint32_t>(data.size()) + 1;  // told + length = 2^32
        PointChunkWalkAt(&rig.state(), &shifted.io, rig.state().chunkLength);
        rig.Run(RouteInternationalTextChunk);
        EXPECT_TRUE(rig.host.events.empty());
        EXPECT_TRUE(rig.spy().Calls(IoCall::OpenDerived).empty());
        EXPECT_EQ(rig.Position(), rig.dataStart);

        // One byte less and the packet is handed over, its start near the top.
        shifted.shift -= 1;
        rig.Run(RouteInternationalTextChunk);
        EXPECT_FALSE(rig.host.events.empty());
        EXPECT_EQ(rig.Position(), rig.dataStart);
    }
}

}  // namespace
