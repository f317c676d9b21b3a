// Random chunks, short reads and read failures: whatever comes, every handler leaves
// hostIo at the first data byte, closes what it opened, reports well-formed elements
// and never more characters than the chunk can give.
#include <gtest/gtest.h>

#include <random>

#include "tests/text/text_rig.h"

namespace {

// Builds chunk data that is roughly well formed: keyword, two bytes for flag and method, then a
// zlib stream or loose text. Damage is added on top, so that both the normal paths and the early
// exits are reached.
Bytes RandomChunk(std::mt19937& rng) {
    // Gives 0 to n - 1. `n` must not be 0, as it is the divisor.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto text = [&](uint32_t n) {
        Bytes b(n);
        // About one byte in four is NUL, so fields end early and often.
        for (auto& c : b) c = static_cast<uint8_t>(pick(4) == 0 ? 0 : 'a' + pick(26));
        return b;
    };
    Bytes data;
    if (pick(5) == 0) data = Cat({B("XML:com.adobe.xmp"), Nul()});
    else data = Cat({text(pick(6) == 0 ? 300 + pick(5000) : pick(12)), pick(8) ? Nul() : Bytes{}});
    data.push_back(static_cast<uint8_t>(pick(3)));  // flag, or method of zTXt
    data.push_back(static_cast<uint8_t>(pick(4) ? 0 : pick(256)));
    Bytes z = Zlib(text(pick(3) == 0 ? pick(20000) : pick(40)));
    // The XOR value is 1 to 255, never 0, so the chosen byte really changes.
    if (pick(3) == 0 && !z.empty()) z[pick(static_cast<uint32_t>(z.size()))] ^= static_cast<uint8_t>(1 + pick(255));
    Bytes rest = pick(2) ? z : text(pick(5000));
    data.insert(data.end(), rest.begin(), rest.end());
    // One chunk in four is cut to a random length. The + 1 lets the full length occur too.
    data.resize(pick(4) == 0 ? pick(static_cast<uint32_t>(data.size()) + 1) : data.size());
    return data;
}

TEST(TextRobustness, RandomChunksAndFaults) {
    // The seed is fixed and every draw comes from this one generator, so a failing round comes
    // back on each run. Adding or removing a draw shifts everything after it, the totals checked
    // at the end included.
    std::mt19937 rng(20240611);
    const Handler handlers[] = {PutTextChunk, PutCompressedTextChunk, PutInternationalTextChunk,
                                RouteInternationalTextChunk};
    int inflatedRounds = 0, xmpRounds = 0, textRounds = 0;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const Bytes data = RandomChunk(rng);
        StreamFaults faults;
        if (rng() % 3 == 0) faults.maxRead = 1 + rng() % 600;
        // The fault falls anywhere from the first data byte to just past the last. The + 1 also
        // keeps the divisor nonzero for empty data.
        if (rng() % 4 == 0) faults.failAtOffset = TextRig::kLead + rng() % (data.size() + 1);
        const Handler h = handlers[rng() % 4];
        TextRig rig;
        rig.Load(data, faults);
        // Set after Load, which makes a new spy. The Open below keeps this spy and points the new
        // state at it.
        rig.spy().fakeInflate = rng() % 2 == 0;
        const bool rawData = rng() % 2;
        // Raw data rules out properties, so the two flags are not set together.
        const bool properties = !rawData && rng() % 2;
        rig.Open((rawData ? kFileFlagXmpRawData : 0) | (properties ? kFileFlagXmpProperties : 0));
        rig.Run(h);

        ASSERT_EQ(rig.Position(), rig.dataStart);
        ASSERT_EQ(rig.spy().liveDerived(), 0);
        ASSERT_EQ(LiveDerivedStreams(), 0);

        // Elements: none, or outer open, keyword open, ..., keyword close, ..., outer close.
        const auto& ev = rig.host.events;
        bool xmp = !ev.empty() && (ev[0].rtn == Rtn::BeginEmbeddedData || ev[0].a[0] == kTagXmpProperties);
        uint64_t plainUnits = 0;
        for (const Event& e : ev) {
            if (e.rtn != Rtn::PutChars) continue;
            // Applies to XMP rounds as well: no batch is empty, and each unit holds one byte,
            // UTF-8 text included.
            ASSERT_GE(e.a[0], 1u);
            ASSERT_LE(e.a[0], 256u);
            for (uint16_t u : e.units) ASSERT_LE(u, 0xFF);
            plainUnits += e.a[0];
        }
        xmpRounds += xmp;
        textRounds += !xmp && !ev.empty();
        if (xmp || ev.empty()) {
            // XMP reports and silent rounds use up no id.
            ASSERT_EQ(rig.state().save.nextTagId, 503u);
            continue;
        }
        // The smallest element has an empty keyword and no text: two opens and two closes.
        ASSERT_GE(ev.size(), 4u);
        EXPECT_EQ(Describe(ev[0]), "Begin A0010004 503 ->503");
        EXPECT_EQ(Describe(ev[1]), "Begin 201C0000 503 ->503");
        EXPECT_EQ(Describe(ev.back()), "End A0010004 503");
        size_t keywordCloses = 0;
        for (const Event& e : ev) keywordCloses += Describe(e) == "End 201C0000 FFFFFFFF";
        EXPECT_EQ(keywordCloses, 1u);
        EXPECT_EQ(rig.state().save.nextTagId, 504u);
        // Without decompression no character can come that the chunk does not hold.
        if (rig.spy().Calls(IoCall::OpenDerived).empty()) {
            // Each unit stems from one chunk byte, the keyword's included. Inflated text can
            // outgrow the chunk, so the bound is left out once a derived stream was opened.
            EXPECT_LE(plainUnits, data.size());
        } else {
            ++inflatedRounds;
        }
    }
    // The mix reaches every path.
    EXPECT_GT(inflatedRounds, 50);
    // Without these totals the loop would also pass if its rounds reported nothing. XMP rounds
    // leave the loop early and do not count as inflated.
    EXPECT_GT(xmpRounds, 20);
    EXPECT_GT(textRounds, 500);
}

}  // namespace
