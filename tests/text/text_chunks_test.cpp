// The text chunk handlers called directly, as the chunk walk calls them.
#include <gtest/gtest.h>

#include "tests/text/text_rig.h"

namespace {

using Lines = std::vector<std::string>;

// These lines are in the format Describe gives an event. Both opens carry 503, the id the rig
// stores in nextTagId when it opens the stream, so the constants fit only the first chunk reported
// after an Open. The keyword's close prints FFFFFFFF because Describe writes that in place of
// kKeywordCloseId.
const std::string kBegin = "Begin A0010004 503 ->503";
const std::string kKeyOpen = "Begin 201C0000 503 ->503";
const std::string kKeyClose = "End 201C0000 FFFFFFFF";
const std::string kEnd = "End A0010004 503";

// Builds the complete script of one text chunk: outer open, keyword open, the keyword batches,
// keyword close, the remaining batches, outer close. An empty `keyword` still leaves the open and
// close pair, so Element({}, {}) has four lines.
Lines Element(Lines keyword, Lines rest) {
    Lines out{kBegin, kKeyOpen};
    out.insert(out.end(), keyword.begin(), keyword.end());
    out.push_back(kKeyClose);
    out.insert(out.end(), rest.begin(), rest.end());
    out.push_back(kEnd);
    return out;
}

// Checks every handler must meet whatever the input: hostIo back at the first data
// byte, and no derived stream left open.
void ExpectCleanExit(TextRig& rig) {
    // Position asks the base stream directly, past the spy, so this check adds nothing to the
    // logged calls.
    EXPECT_EQ(rig.Position(), rig.dataStart);
    EXPECT_EQ(rig.spy().liveDerived(), 0);
    EXPECT_EQ(LiveDerivedStreams(), 0);
}

// Follows one small chunk end to end: the events, the user values handed back with them, the id
// taken and the exact stream calls.
TEST(TextChunk, WorkedExampleTitleHello) {
    TextRig rig;
    rig.Load(Cat({B("Title"), Nul(), B("Hello")}));
    rig.Run(PutTextChunk);

    EXPECT_EQ(rig.Script(), Element({"Chars L1 'Title'"}, {"Chars L1 'Hello'"}));
    for (const Event& e : rig.host.events) {
        EXPECT_EQ(e.u1, reinterpret_cast<uint64_t>(&rig.host));
        EXPECT_EQ(e.u2, RecordingHost::kUser2);
    }
    // Two elements were opened with 503, yet the chunk uses up a single id: the keyword element
    // shares the outer one's.
    EXPECT_EQ(rig.state().save.nextTagId, 504u);

    // Host stream: tell, one read of the whole chunk, the absolute seek back.
    const auto& calls = rig.spy().calls;
    // An ASSERT, because the lines below index calls[0] to calls[2].
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, IoCall::Tell);
    EXPECT_EQ(calls[0].value, TextRig::kLead);
    EXPECT_EQ(calls[1].op, IoCall::Read);
    // 5 keyword bytes, 1 NUL and 5 text bytes make 11. The chunk fits in one block, and no second
    // read is made to find its end.
    EXPECT_EQ(calls[1].arg, 11u);
    EXPECT_EQ(calls[2].op, IoCall::Seek);
    EXPECT_EQ(calls[2].arg, kSeekAbsolute);
    EXPECT_EQ(calls[2].value, TextRig::kLead);
    ExpectCleanExit(rig);
}

// The length alone decides here: a chunk below its handler's minimum is dropped before any read,
// and it uses up no id.
TEST(TextChunk, BelowTheMinimumLengthReportsNothing) {
    const struct {
        Handler handler;
        const char* name;
        uint32_t minimum;
    } kinds[] = {
        {PutTextChunk, "tEXt", 2},
        {PutCompressedTextChunk, "zTXt", 3},
        {PutInternationalTextChunk, "iTXt", 3},
        {RouteInternationalTextChunk, "iTXt routed", 3},
    };
    for (const auto& k : kinds)
        for (uint32_t len = 0; len < k.minimum; ++len) {
            SCOPED_TRACE(std::string(k.name) + " length " + std::to_string(len));
            // A fresh rig for each length, so that the id expected below is 503 every time.
            TextRig rig;
            rig.Load(Bytes(len, 'A'));
            rig.Run(k.handler);
            EXPECT_TRUE(rig.host.events.empty());
            EXPECT_EQ(rig.state().save.nextTagId, 503u);
            EXPECT_TRUE(rig.spy().Calls(IoCall::Read).empty());
            ExpectCleanExit(rig);
        }
}

// One row of the table below: the chunk data for a handler and the complete script it must
// produce, element opens and closes included.
struct FieldCase {
    const char* name;
    Handler handler;
    Bytes data;
    Lines expected;
};

TEST(TextChunk, FieldSequences) {
    // 300 bytes come out as 256 + 44, since one PutChars call carries at most 256 units. The row
    // with exactly 256 expects a single batch and no empty one after it.
    const Bytes k300(300, 'K');
    // Where the second list of Element is empty, the handler reports the keyword and stops: no
    // NUL, nothing after the NUL, a compression method other than 0, or a datastream of no or one
    // byte. Empty fields give no event at all, which is why the empty translated keyword does not
    // appear. "#4" stands for a batch of four units that Describe will not print, here because of
    // the NUL bytes. The XMP row of 22 bytes is 17 keyword bytes, a NUL, two compression bytes and
    // two more NULs, with no packet behind them.
    const FieldCase cases[] = {
        {"keyword without NUL", PutTextChunk, B("Title"), Element({"Chars L1 'Title'"}, {})},
        {"keyword without NUL, zTXt", PutCompressedTextChunk, B("Title"), Element({"Chars L1 'Title'"}, {})},
        {"empty keyword", PutTextChunk, Cat({Nul(), B("Hello")}), Element({}, {"Chars L1 'Hello'"})},
        {"NUL bytes in the text", PutTextChunk, Cat({B("K"), Nul(), B("a"), Nul(), Nul(), B("b")}),
         Element({"Chars L1 'K'"}, {"Chars L1 #4"})},
        {"keyword of 300 bytes", PutTextChunk, Cat({k300, Nul(), B("t")}),
         Element({"Chars L1 #256", "Chars L1 #44"}, {"Chars L1 't'"})},
        {"keyword of 256 bytes", PutTextChunk, Cat({Bytes(256, 'K'), Nul()}), Element({"Chars L1 #256"}, {})},
        {"zTXt method 1", PutCompressedTextChunk, Cat({B("Title"), Nul(), Bytes{1}, Zlib(B("Hello"))}),
         Element({"Chars L1 'Title'"}, {})},
        {"zTXt method byte last", PutCompressedTextChunk, Cat({B("Title"), Nul(), Bytes{0}}),
         Element({"Chars L1 'Title'"}, {})},
        {"zTXt datastream of one byte", PutCompressedTextChunk, Cat({B("Title"), Nul(), Bytes{0, 0x78}}),
         Element({"Chars L1 'Title'"}, {})},
        {"iTXt plain", PutInternationalTextChunk,
         Cat({B("Title"), Nul(), Bytes{0, 0}, B("en"), Nul(), B("Titel"), Nul(), B("Hallo")}),
         Element({"Chars L1 'Title'"}, {"Chars L1 'en'", "Chars U8 'Titel'", "Chars U8 'Hallo'"})},
        {"iTXt flag 2: plain, method not examined", PutInternationalTextChunk,
         Cat({B("T"), Nul(), Bytes{2, 9}, B("en"), Nul(), Nul(), B("x")}),
         Element({"Chars L1 'T'"}, {"Chars L1 'en'", "Chars U8 'x'"})},
        {"iTXt flag 0 method 5: plain", PutInternationalTextChunk,
         Cat({B("T"), Nul(), Bytes{0, 5}, Nul(), Nul(), B("x")}), Element({"Chars L1 'T'"}, {"Chars U8 'x'"})},
        {"iTXt flag 1 method 1: keyword only", PutInternationalTextChunk,
         Cat({B("T"), Nul(), Bytes{1, 1}, Nul(), Nul(), Zlib(B("x"))}), Element({"Chars L1 'T'"}, {})},
        {"iTXt empty language and translated keyword", PutInternationalTextChunk,
         Cat({B("T"), Nul(), Bytes{0, 0}, Nul(), Nul(), B("x")}), Element({"Chars L1 'T'"}, {"Chars U8 'x'"})},
        {"iTXt ending inside the language tag", PutInternationalTextChunk, Cat({B("T"), Nul(), Bytes{0, 0}, B("de")}),
         Element({"Chars L1 'T'"}, {"Chars L1 'de'"})},
        {"iTXt of 22 bytes with the XMP keyword", RouteInternationalTextChunk,
         Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, Nul(), Nul()}),
         Element({"Chars L1 'XML:com.adobe.xmp'"}, {})},
        {"XMP keyword followed by a non-NUL byte", RouteInternationalTextChunk,
         Cat({B("XML:com.adobe.xmpX"), Nul(), Bytes{0, 0}, Nul(), Nul(), B("<x/>")}),
         Element({"Chars L1 'XML:com.adobe.xmpX'"}, {"Chars U8 '<x/>'"})},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(c.data);
        rig.Run(c.handler);
        EXPECT_EQ(rig.Script(), c.expected);
        // A chunk that yields only its keyword still takes one id.
        EXPECT_EQ(rig.state().save.nextTagId, 504u);
        ExpectCleanExit(rig);
    }
}

TEST(TextChunk, NoDerivedStreamForADatastreamTooShort) {
    // After the method byte 0 the datastream holds no byte in the first case and one byte in the
    // second.
    for (const Bytes& tail : {Bytes{0}, Bytes{0, 0x78}}) {
        TextRig rig;
        rig.Load(Cat({B("Title"), Nul(), tail}));
        // Must come after Load, which replaces the spy and with it any setting made on the old
        // one.
        rig.spy().fakeInflate = true;
        rig.Run(PutCompressedTextChunk);
        EXPECT_TRUE(rig.spy().Calls(IoCall::OpenDerived).empty());
        ExpectCleanExit(rig);
    }
}

// Plain text: each block's share is flushed at the block's end.
TEST(TextChunk, PlainTextFlushesAtEveryBlockEnd) {
    TextRig rig;
    // 1 keyword byte, 1 NUL and 4998 text bytes.
    Bytes data = Cat({B("K"), Nul(), Bytes(4998, 'x')});
    ASSERT_EQ(data.size(), 5000u);
    rig.Load(data);
    rig.Run(PutTextChunk);

    // The first block of 4096 bytes holds the keyword, the NUL and 4094 text bytes: 15 * 256 +
    // 254. The second holds 904: 3 * 256 + 136. Without the flush at the block's end the 254 would
    // not appear, because the batch would be filled up from the second block.
    std::vector<uint32_t> expected{1};
    expected.insert(expected.end(), 15, 256);
    expected.push_back(254);
    expected.insert(expected.end(), 3, 256);
    expected.push_back(136);
    EXPECT_EQ(CharCounts(rig.host.events), expected);
    // Keyword and text are both Latin-1, so the joined bytes are the chunk without its NUL.
    EXPECT_EQ(CharBytes(rig.host.events, kCharsetLatin1), Cat({B("K"), Bytes(4998, 'x')}));
    auto reads = rig.spy().Calls(IoCall::Read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].arg, 4096u);
    EXPECT_EQ(reads[1].arg, 904u);
    ExpectCleanExit(rig);
}

TEST(TextChunk, FieldsAcrossBlockBoundaries) {
    struct Case {
        const char* name;
        Handler handler;
        Bytes data;
        Lines expected;
    };
    // 4095 keyword bytes and the NUL fill the first block of 4096 exactly.
    const Bytes kw4095(4095, 'K');
    // Each keyword length places one particular field at the 4096 byte boundary, so changing the
    // block size or a length moves the case off its target. The lambdas are called on the spot to
    // build the long expected lists.
    const Case cases[] = {
        // NUL as the last byte of the first block: the text starts the second block.
        {"keyword NUL ends the block", PutTextChunk, Cat({kw4095, Nul(), B("Hello")}),
         [] {
             // 4095 = 15 * 256 + 255.
             Lines k(15, "Chars L1 #256");
             k.push_back("Chars L1 #255");
             return Element(k, {"Chars L1 'Hello'"});
         }()},
        // The keyword runs over the boundary: the first block's part is flushed there.
        {"keyword across the boundary", PutTextChunk, Cat({Bytes(4100, 'K'), Nul(), B("t")}),
         [] {
             // The first block is all keyword, 4096 = 16 * 256, and the other 4 bytes open the
             // second block.
             Lines k(16, "Chars L1 #256");
             k.push_back("Chars L1 'KKKK'");
             return Element(k, {"Chars L1 't'"});
         }()},
        // iTXt: flag and method in the first block's last two bytes.
        {"iTXt compression bytes end the block", PutInternationalTextChunk,
         Cat({Bytes(4093, 'K'), Nul(), Bytes{0, 0}, B("en"), Nul(), B("tk"), Nul(), B("txt")}),
         [] {
             // 4093 + 1 NUL + 2 compression bytes = 4096, so the language tag starts the second
             // block. 4093 = 15 * 256 + 253.
             Lines k(15, "Chars L1 #256");
             k.push_back("Chars L1 #253");
             return Element(k, {"Chars L1 'en'", "Chars U8 'tk'", "Chars U8 'txt'"});
         }()},
        // iTXt: the language tag is split by the boundary, one batch per block.
        {"iTXt language tag across the boundary", PutInternationalTextChunk,
         Cat({Bytes(4090, 'K'), Nul(), Bytes{0, 0}, B("en-GB"), Nul(), Nul(), B("t")}),
         [] {
             // 4090 + 1 NUL + 2 compression bytes = 4093, which leaves room for "en-" in the first
             // block, and "GB" follows in the second. 4090 = 15 * 256 + 250.
             Lines k(15, "Chars L1 #256");
             k.push_back("Chars L1 #250");
             return Element(k, {"Chars L1 'en-'", "Chars L1 'GB'", "Chars U8 't'"});
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(c.data);
        rig.Run(c.handler);
        EXPECT_EQ(rig.Script(), c.expected);
        ExpectCleanExit(rig);
    }
}

TEST(TextChunk, ShortReadsOfTheHostStream) {
    // The host may deliver fewer bytes than asked: blocks get smaller, nothing is lost.
    StreamFaults faults;
    // With at most 7 bytes a read, the first one can bring no more than "Keyword", and the NUL
    // that ends it arrives in a later block.
    faults.maxRead = 7;
    TextRig rig;
    Bytes text(40, 'x');
    rig.Load(Cat({B("Keyword"), Nul(), text}), faults);
    rig.Run(PutTextChunk);
    // The bytes are compared, not the batches, because the batch limits move with the size of the
    // reads.
    EXPECT_EQ(CharBytes(rig.host.events, kCharsetLatin1), Cat({B("Keyword"), text}));
    EXPECT_EQ(rig.host.events.back().rtn, Rtn::EndTag);
    ExpectCleanExit(rig);
}

TEST(TextChunk, FailuresShortenTheReport) {
    struct Case {
        const char* name;
        Bytes data;
        StreamFaults faults;
        Lines expected;
    };
    StreamFaults failInText;
    // The offset counts from the start of the file, so the lead is added.
    failInText.failAtOffset = TextRig::kLead + 8;  // after "Key", NUL and four text bytes
    const Case cases[] = {
        {"read fails: the bytes it brought stand", Cat({B("Key"), Nul(), B("abcdefgh")}), failInText,
         Element({"Chars L1 'Key'"}, {"Chars L1 'abcd'"})},
        {"read fails inside the keyword", Cat({B("Keyword"), Nul(), B("abcdefgh")}),
         [] {
             StreamFaults f;
             // Four bytes in, the keyword is cut to "Keyw". Its element and the outer one must
             // still be closed.
             f.failAtOffset = TextRig::kLead + 4;
             return f;
         }(),
         Element({"Chars L1 'Keyw'"}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Load(c.data, c.faults);
        rig.Run(PutTextChunk);
        EXPECT_EQ(rig.Script(), c.expected);
        // After the failed read no further one is tried.
        EXPECT_EQ(rig.spy().Calls(IoCall::Read).size(), 1u);
        ExpectCleanExit(rig);
    }
}

TEST(TextChunk, ChunkDataCutShortByTheFileEnd) {
    // The length field promises more than the file holds: the read that gets nothing
    // ends the chunk as if complete.
    TextRig rig;
    // The empty last argument leaves out the CRC and the next header, so the file ends right after
    // the 7 data bytes.
    rig.Load(Cat({B("Key"), Nul(), B("abc")}), {}, TextRig::kLead, {});
    // Must follow Load, which sets the walk to the true data length.
    PointChunkWalkAt(&rig.state(), rig.spy().io(), 9000);
    rig.Run(PutTextChunk);
    EXPECT_EQ(rig.Script(), Element({"Chars L1 'Key'"}, {"Chars L1 'abc'"}));
    EXPECT_EQ(rig.Position(), rig.dataStart);
}

TEST(TextChunk, NoPositionNoReport) {
    // A failing tell: nothing read, nothing reported, no seek.
    StreamFaults faults;
    faults.failTell = true;
    for (Handler h : {PutTextChunk, PutCompressedTextChunk, PutInternationalTextChunk, RouteInternationalTextChunk}) {
        // The raw XMP flag together with the XMP keyword sends the routing handler towards its
        // packet path, so that path meets the failing tell as well.
        TextRig rig(kFileFlagXmpRawData);
        rig.Load(Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, Nul(), Nul(), B("<x/>")}), faults);
        rig.Run(h);
        EXPECT_TRUE(rig.host.events.empty());
        EXPECT_EQ(rig.spy().calls.size(), 1u);  // the tell only
        EXPECT_TRUE(rig.spy().Calls(IoCall::Read).empty());
        EXPECT_TRUE(rig.spy().Calls(IoCall::Seek).empty());
        EXPECT_EQ(rig.state().save.nextTagId, 503u);
        // Position lifts the tell fault while it asks, so it works here too.
        EXPECT_EQ(rig.Position(), rig.dataStart);
    }
}

TEST(TextChunk, PositionPlusLengthBeyond32Bits) {
    for (Handler h : {PutTextChunk, PutCompressedTextChunk, PutInternationalTextChunk}) {
        TextRig rig;
        rig.Load(Cat({B("Key"), Nul(), B("abc")}));
        const uint32_t far = 0xFFFFFF00u;
        // The seek takes a signed offset, so 0xFFFFFF00 is passed as -256 and reads back as the
        // unsigned position. Seeking the base stream keeps this out of the spy's log.
        rig.base()->seek(rig.base(), kSeekAbsolute, static_cast<int32_t>(far));
        PointChunkWalkAt(&rig.state(), rig.spy().io(), 0x100);  // far + 0x100 = 2^32
        rig.Run(h);
        EXPECT_TRUE(rig.host.events.empty());
        EXPECT_TRUE(rig.spy().Calls(IoCall::Read).empty());
        EXPECT_EQ(rig.state().save.nextTagId, 503u);
        // ExpectCleanExit does not apply: the stream was moved away from dataStart, and the
        // handler must leave it where it found it.
        EXPECT_EQ(rig.Position(), far);
    }
}

TEST(TextChunk, ChunkDataAtPositionZeroIsSoughtBackToo) {
    // A host stream whose first byte is the chunk data still gets its position back,
    // or the walk's skip would land inside the next chunk.
    TextRig rig;
    rig.Load(Cat({B("Key"), Nul(), B("abc")}), {}, 0);
    rig.Run(PutTextChunk);
    // Two opens, "Key", the keyword's close, "abc" and the outer close make six.
    EXPECT_EQ(rig.Script().size(), 6u);
    auto seeks = rig.spy().Calls(IoCall::Seek);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].value, 0);
    EXPECT_EQ(rig.Position(), 0u);
}

TEST(TextChunk, IdsRunOnFromChunkToChunk) {
    TextRig rig;
    rig.Load(Cat({B("A"), Nul(), B("1")}));
    rig.Run(PutTextChunk);
    // Load swaps the stream but leaves the filter state alone, so nextTagId stays at 504. Run
    // clears the events, and the script below shows the second chunk only.
    rig.Load(Cat({B("B"), Nul(), B("2")}));
    rig.Run(PutTextChunk);
    // Spelled out because Element always writes 503.
    EXPECT_EQ(rig.Script(), (Lines{"Begin A0010004 504 ->504", "Begin 201C0000 504 ->504", "Chars L1 'B'",
                                   kKeyClose, "Chars L1 '2'", "End A0010004 504"}));
    EXPECT_EQ(rig.state().save.nextTagId, 505u);
}

TEST(TextChunk, Latin1BytesBecomeUnitsUnchanged) {
    TextRig rig;
    // Bytes above 0x7F must widen without sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
    Bytes text{0xE9, 0xFF, 0x80, 0x01};
    rig.Load(Cat({B("K"), Nul(), text}));
    rig.Run(PutTextChunk);
    ASSERT_GE(rig.host.events.size(), 5u);
    // Event 4 is the text: outer open, keyword open, "K" and keyword close come before it.
    EXPECT_EQ(rig.host.events[4].units, (std::vector<uint16_t>{0xE9, 0xFF, 0x80, 0x01}));
}

}  // namespace
