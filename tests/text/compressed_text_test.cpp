// zTXt and compressed iTXt: the range and decompressing streams, and the decompressed
// text in batches. Each test runs against a test-side inflater and against the host's
// kind 19 stream.
#include <gtest/gtest.h>

#include "host/inflate_stream.h"
#include "tests/text/text_rig.h"

namespace {

using Lines = std::vector<std::string>;

enum class Inflater { TestSide, Host };

// Probes with a tiny datastream: a null stream means the open was refused. The inflating stream is
// closed before the base it reads from.
bool HostInflaterPresent() {
    // The placeholder host refuses every kind 19 open.
    HostIo* base = OpenMemoryStream(Zlib(B("x")));
    HostIo* s = OpenInflateStream(base, kInflateModeImage);
    bool present = s != nullptr;
    if (s) s->close(s);
    CloseBaseStream(base);
    return present;
}

class CompressedText : public ::testing::TestWithParam<Inflater> {
protected:
    // Skips only the Host instances, so the test-side ones run in any case.
    void SetUp() override {
        if (GetParam() == Inflater::Host && !HostInflaterPresent()) GTEST_SKIP() << "host inflater not built yet";
    }
    // Must come before Run: fakeInflate is consulted when a stream is opened. maxInflatedRead
    // limits only the test-side inflater; the host's stream ignores it.
    void Load(TextRig& rig, const Bytes& data, uint32_t maxInflatedRead = 0) {
        rig.Load(data);
        rig.spy().fakeInflate = GetParam() == Inflater::TestSide;
        rig.spy().fakeInflateMaxRead = maxInflatedRead;
    }
    // The base is back at the start of the chunk data and no derived stream is open. The spy's own
    // count is needed because a test-side inflater is never opened through the host.
    static void ExpectClosed(TextRig& rig) {
        EXPECT_EQ(rig.Position(), rig.dataStart);
        EXPECT_EQ(rig.spy().liveDerived(), 0);
        EXPECT_EQ(LiveDerivedStreams(), 0);
    }
};

// The expected script of one text chunk: the keyword lines sit inside the inner tag, the rest
// follow it within the outer tag.
Lines Element(Lines keyword, Lines rest) {
    Lines out{"Begin A0010004 503 ->503", "Begin 201C0000 503 ->503"};
    out.insert(out.end(), keyword.begin(), keyword.end());
    out.push_back("End 201C0000 FFFFFFFF");
    out.insert(out.end(), rest.begin(), rest.end());
    out.push_back("End A0010004 503");
    return out;
}

TEST_P(CompressedText, ZtxtStreamsAndTheirParameters) {
    TextRig rig;
    const Bytes z = Zlib(B("Hello world"));
    const Bytes data = Cat({B("Title"), Nul(), Bytes{0}, z});
    Load(rig, data);
    std::vector<size_t> ioCallsAtEvent;
    // Notes how many stream calls had been logged at each host event, which lets the closes be
    // placed relative to the events below.
    rig.host.onEvent = [&](const Event&) { ioCallsAtEvent.push_back(rig.spy().calls.size()); };
    rig.Run(PutCompressedTextChunk);

    EXPECT_EQ(rig.Script(), Element({"Chars L1 'Title'"}, {"Chars L1 'Hello world'"}));
    // Both Begin lines show 503, yet only one id is used up.
    EXPECT_EQ(rig.state().save.nextTagId, 504u);

    auto opens = rig.spy().Calls(IoCall::OpenDerived);
    ASSERT_EQ(opens.size(), 2u);
    // The range starts at the FLG byte: one byte into the zlib datastream.
    EXPECT_EQ(opens[0].stream, 0);
    EXPECT_EQ(opens[0].arg, kDerivedRange);
    EXPECT_EQ(opens[0].range.base, rig.spy().io());
    // 7 is "Title" (5), its NUL and the method byte; the extra 1 skips the first byte of the zlib
    // header.
    EXPECT_EQ(opens[0].range.start, uint64_t{TextRig::kLead} + 7 + 1);
    // The end is exclusive: one past the last data byte.
    EXPECT_EQ(opens[0].range.end, uint64_t{TextRig::kLead} + data.size());
    EXPECT_EQ(opens[1].stream, 1);
    EXPECT_EQ(opens[1].arg, kDerivedInflate);
    const InflatedStreamParams& p = opens[1].inflate;
    // The inflating stream must be opened on the range stream's wrapper, the handle the filter was
    // given, not on the host stream inside it.
    EXPECT_EQ(p.base, rig.spy().streamIo(1));
    EXPECT_EQ(p.mode, kInflateModeText);
    EXPECT_EQ(p.zero8 | p.zero16 | p.zero20 | p.zero24, 0u);
    EXPECT_EQ(p.zero32, 0u);

    // Decompressed reads of 256; the streams closed after the last host call, the
    // decompressing one first; hostIo read once, for the first block only.
    for (const IoCall& r : rig.spy().Calls(IoCall::Read, 2)) EXPECT_EQ(r.arg, kInflatedReadSize);
    auto closes = rig.spy().Calls(IoCall::Close);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].stream, 2);
    EXPECT_EQ(closes[1].stream, 1);
    size_t firstClose = 0;
    while (rig.spy().calls[firstClose].op != IoCall::Close) ++firstClose;
    // The first close has an index no lower than the call count at the last event, so no stream
    // was closed before that event.
    EXPECT_GE(firstClose, ioCallsAtEvent.back());
    auto hostReads = rig.spy().Calls(IoCall::Read, 0);
    ASSERT_GE(hostReads.size(), 1u);
    EXPECT_EQ(hostReads[0].arg, data.size());
    // After both closes the base is put back to the start of the data, as the very last stream
    // call.
    const IoCall& last = rig.spy().calls.back();
    EXPECT_EQ(last.op, IoCall::Seek);
    EXPECT_EQ(last.stream, 0);
    EXPECT_EQ(last.value, TextRig::kLead);
    ExpectClosed(rig);
}

TEST_P(CompressedText, ItxtCompressedIsUtf8) {
    TextRig rig;
    // The literal is split because \x9F would otherwise take the following "e" as another hex
    // digit. The text is 7 bytes long, hence "#7" below.
    const Bytes text = B("Gr\xC3\xBC\xC3\x9F" "e");
    // After the keyword come the compression flag 1 and method 0, then the language tag and the
    // translated keyword, each ended by a NUL.
    Load(rig, Cat({B("Title"), Nul(), Bytes{1, 0}, B("de"), Nul(), B("Titel"), Nul(), Zlib(text)}));
    rig.Run(PutInternationalTextChunk);
    Lines s = rig.Script();
    EXPECT_EQ(s, Element({"Chars L1 'Title'"}, {"Chars L1 'de'", "Chars U8 'Titel'", "Chars U8 #7"}));
    EXPECT_EQ(CharBytes(rig.host.events, kCharsetUtf8), Cat({B("Titel"), text}));
    auto opens = rig.spy().Calls(IoCall::OpenDerived);
    ASSERT_EQ(opens.size(), 2u);
    // 17 is 5 + 1 for the keyword, 2 for flag and method, 2 + 1 for "de" and 5 + 1 for "Titel".
    EXPECT_EQ(opens[0].range.start, uint64_t{TextRig::kLead} + 17 + 1);
    ExpectClosed(rig);
}

TEST_P(CompressedText, BatchCarriesAcrossShortReads) {
    const Bytes text(1000, 'q');
    // 0 delivers as much as asked; 100 and 1 force the filter to join several reads into one
    // batch.
    for (uint32_t maxRead : {0u, 100u, 1u}) {
        SCOPED_TRACE(maxRead);
        TextRig rig;
        Load(rig, Cat({B("K"), Nul(), Bytes{0}, Zlib(text)}), maxRead);
        if (GetParam() == Inflater::Host && maxRead != 0) continue;  // the host's reads are its own
        rig.Run(PutCompressedTextChunk);
        // The first 1 is the keyword "K"; 1000 bytes then make three batches of 256 and a rest of
        // 232, however short the reads were.
        EXPECT_EQ(CharCounts(rig.host.events), (std::vector<uint32_t>{1, 256, 256, 256, 232}));
        EXPECT_EQ(CharBytes(rig.host.events, kCharsetLatin1), Cat({B("K"), text}));
        ExpectClosed(rig);
    }
}

TEST_P(CompressedText, DatastreamStartingInTheSecondBlock) {
    // Keyword and NUL fill the first block but its last byte, the method byte: the zlib
    // data starts at offset 4096.
    TextRig rig;
    const Bytes data = Cat({Bytes(4094, 'K'), Nul(), Bytes{0}, Zlib(B("late"))});
    Load(rig, data);
    rig.Run(PutCompressedTextChunk);
    auto opens = rig.spy().Calls(IoCall::OpenDerived);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].range.start, uint64_t{TextRig::kLead} + 4096 + 1);
    EXPECT_EQ(opens[0].range.end, uint64_t{TextRig::kLead} + data.size());
    EXPECT_EQ(rig.Script().back(), "End A0010004 503");
    // Checked from the end, because the long keyword's own lines come first.
    EXPECT_EQ(rig.Script()[rig.Script().size() - 2], "Chars L1 'late'");
    ExpectClosed(rig);
}

TEST_P(CompressedText, ManyMegabytesStreamInFullBatchesWithoutHeap) {
    // 6291456 bytes are exactly 24576 batches of 256, so even the last batch must be full.
    const size_t kSize = 6u << 20;
    Bytes text(kSize);
    for (size_t k = 0; k < kSize; ++k) text[k] = static_cast<uint8_t>('a' + k % 23);
    const Bytes z = Zlib(text, 9);
    for (Handler h : {PutCompressedTextChunk, PutInternationalTextChunk}) {
        TextRig rig;
        const bool itxt = h == PutInternationalTextChunk;
        // The two NULs in a row are an empty language tag and an empty translated keyword.
        Load(rig, itxt ? Cat({B("K"), Nul(), Bytes{1, 0}, Nul(), Nul(), z}) : Cat({B("K"), Nul(), Bytes{0}, z}));
        uint64_t batches = 0, units = 0, bad = 0;
        // The callback tallies the batches, so the events need not be kept.
        rig.host.keepEvents = false;
        rig.host.onEvent = [&](const Event& e) {
            // Skips the one-unit keyword "K". A stray one-unit batch of text would be skipped too,
            // but then units would fall short of kSize.
            if (e.rtn != Rtn::PutChars || e.a[0] == 1) return;
            ++batches;
            units += e.a[0];
            if (e.a[0] != 256) ++bad;
        };
        // Taken after Load, so only what happens during Run counts.
        const uint64_t allocations = HeapAllocationCount();
        rig.Run(h);
        EXPECT_EQ(HeapAllocationCount(), allocations);
        EXPECT_EQ(units, kSize);
        EXPECT_EQ(batches, kSize / 256);
        EXPECT_EQ(bad, 0u);
        ExpectClosed(rig);
    }
}

TEST_P(CompressedText, BrokenDatastreams) {
    const Bytes good = Zlib(Bytes(3000, 'z'));
    // Three kinds of break: data cut halfway, invalid data after the header, and a header alone.
    // In the last case the range holds a single byte, so the test-side inflater already fails to
    // open.
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes garbage{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes twoBytes{0x78, 0x9C};
    for (const Bytes& z : {truncated, garbage, twoBytes}) {
        TextRig rig;
        Load(rig, Cat({B("Key"), Nul(), Bytes{0}, z}));
        rig.Run(PutCompressedTextChunk);
        Lines s = rig.Script();
        // Four fixed lines plus the outer End; how many text lines stand between them depends on
        // how much was decompressed before the break.
        ASSERT_GE(s.size(), 5u);
        EXPECT_EQ(Lines(s.begin(), s.begin() + 4),
                  (Lines{"Begin A0010004 503 ->503", "Begin 201C0000 503 ->503", "Chars L1 'Key'",
                         "End 201C0000 FFFFFFFF"}));
        EXPECT_EQ(s.back(), "End A0010004 503");
        // Whatever came out before the break stands, and nothing beyond what is there.
        Bytes out = CharBytes(rig.host.events, kCharsetLatin1);
        EXPECT_LE(out.size(), 3u + 3000u);
        // Starts at 3 to pass over the keyword "Key".
        for (size_t k = 3; k < out.size(); ++k) ASSERT_EQ(out[k], 'z');
        ExpectClosed(rig);
    }
}

TEST_P(CompressedText, RefusedStreamsLeaveTheTextOut) {
    for (bool refuseRange : {true, false}) {
        SCOPED_TRACE(refuseRange ? "range refused" : "inflate refused");
        TextRig rig;
        Load(rig, Cat({B("Key"), Nul(), Bytes{0}, Zlib(B("text"))}));
        rig.spy().refuseRange = refuseRange;
        rig.spy().refuseInflate = !refuseRange;
        rig.Run(PutCompressedTextChunk);
        EXPECT_EQ(rig.Script(), Element({"Chars L1 'Key'"}, {}));
        // A refused range ends the attempt after one open, with nothing to close. A refused
        // inflate is the second open, and the range stream already opened must still be closed.
        EXPECT_EQ(rig.spy().Calls(IoCall::OpenDerived).size(), refuseRange ? 1u : 2u);
        EXPECT_EQ(rig.spy().Calls(IoCall::Close).size(), refuseRange ? 0u : 1u);
        ExpectClosed(rig);
    }
}

// Runs each test above once per inflater; the lambda ends the test names in Host or TestSide
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Inflaters, CompressedText, ::testing::Values(Inflater::TestSide, Inflater::Host),
                         [](const auto& info) { return info.param == Inflater::Host ? "Host" : "TestSide"; });

}  // namespace
