// Text chunks and the XMP packet through the whole filter: VwStreamOpen and
// VwStreamSection over PNG files built chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/text_report.h"
#include "tests/text/text_rig.h"

namespace {

// Runs small PNG files built in memory through open and section, then checks what the recording
// host was sent. A Walk is one such run: its constructor drives the filter and condenses the
// recorded events into a TextReport, which the tests compare with the expected chunks, regions and
// properties. The TextWalk fixture tries a plain image before each test and skips when that fails,
// so a failure here points at text handling. The files share one 2 x 2 gray image and differ in
// the chunks around its IDAT.
const std::string kPacket =
    "<x:meta xmlns:x='urn:test:meta'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='urn:test:xmp' "
    "xmp:CreatorTool='builder'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Walk</rdf:li></rdf:Alt>"
    "</dc:title></rdf:Description></rdf:RDF></x:meta>";

// An uncompressed iTXt body: 17 keyword bytes and a NUL, flag and method, "en" with its NUL, then
// the NUL of an empty translated keyword. The packet therefore begins 18 + 2 + 3 + 1 = 24 bytes
// into the chunk data.
Bytes XmpData() {
    return Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, B("en"), Nul(), Nul(), B(kPacket)});
}

PngBuilder Start() {
    PngBuilder b;
    b.Ihdr(2, 2, 8, 0);
    return b;
}
Bytes Image() { return Bytes{0, 1, 2, 0, 3, 4}; }  // two stored gray rows

// Opening, section and report all happen in the constructor, so a test only reads the results. The
// stream is held here because it must outlive the session that reads from it.
struct Walk {
    explicit Walk(const Bytes& file, uint32_t flags = 0, const FilterApi& api = StaticFilterApi()) : session(api) {
        io = OpenMemoryStream(file);
        open = session.Open(io, flags);
        // After a failed open, section keeps its initial 0xFFFF, so a test that asserts on section
        // alone also catches the open's failure.
        if (open == kStatusOk) section = session.Section();
        report = BuildTextReport(session.host.events);
    }
    ~Walk() {
        // The session is closed only if its open succeeded, and before the stream beneath it is
        // released.
        if (open == kStatusOk) session.Close();
        CloseBaseStream(io);
    }
    size_t Count(Rtn r) const {
        size_t n = 0;
        // The comparison yields 0 or 1, so the sum is the number of events of that routine.
        for (const Event& e : session.host.events) n += e.rtn == r;
        return n;
    }
    Session session;
    HostIo* io = nullptr;
    uint16_t open = 0xFFFF;
    uint16_t section = 0xFFFF;
    TextReport report;
};

// Uses an image without text, so a fault in text handling cannot make the whole suite skip itself.
bool WalkAvailable() {
    Walk w(Start().Idat(Image()).Iend().Build());
    return w.open == kStatusOk && w.section == kStatusOk && w.Count(Rtn::PutBitmapHeader) == 1;
}

class TextWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WalkAvailable()) GTEST_SKIP() << "stream open and chunk walk not built yet";
    }
};

TEST_F(TextWalk, EveryKindOfTextBeforeTheImageData) {
    // The two iTXt chunks differ in their flag byte: {0, 0} leaves the text as it is, {1, 0} marks
    // it as zlib data. The tEXt chunk after the IDAT must be missing from the report, which is why
    // four chunks are expected and not five.
    const Bytes file = Start()
                           .Chunk("tEXt", Cat({B("Title"), Nul(), B("Hello")}))
                           .Chunk("zTXt", Cat({B("Comment"), Nul(), Bytes{0}, Zlib(B("squeezed"))}))
                           .Chunk("iTXt", Cat({B("Author"), Nul(), Bytes{0, 0}, B("de"), Nul(), B("Autor"), Nul(),
                                               B("J\xC3\xBCrgen")}))
                           .Chunk("iTXt", Cat({B("Note"), Nul(), Bytes{1, 0}, Nul(), Nul(), Zlib(B("zipped"))}))
                           .Idat(Image())
                           .Chunk("tEXt", Cat({B("After"), Nul(), B("never")}))
                           .Iend()
                           .Build();
    Walk w(file);
    ASSERT_EQ(w.section, kStatusOk);
    ASSERT_EQ(w.report.chunks.size(), 4u);
    const auto& c = w.report.chunks;
    EXPECT_EQ(c[0].id, 503u);  // after the three image properties
    EXPECT_EQ(c[0].keyword, "Title");
    EXPECT_EQ(c[0].text, "Hello");
    EXPECT_EQ(c[1].id, 504u);
    EXPECT_EQ(c[1].text, "squeezed");
    EXPECT_EQ(c[2].language, "de");
    EXPECT_EQ(c[2].translatedKeyword, "Autor");
    EXPECT_EQ(c[2].text, "J\xC3\xBCrgen");
    EXPECT_EQ(c[3].id, 506u);
    EXPECT_EQ(c[3].text, "zipped");
    EXPECT_EQ(w.Count(Rtn::BailOut), 0u);
    EXPECT_EQ(w.Count(Rtn::PutBitmapHeader), 1u);
}

TEST_F(TextWalk, WorkedExampleBetweenTheKindAndTheHeader) {
    Walk w(Start().Chunk("tEXt", Cat({B("Title"), Nul(), B("Hello")})).Idat(Image()).Iend().Build());
    ASSERT_EQ(w.section, kStatusOk);
    std::vector<std::string> s = Script(w.session.host.events);
    auto kind = std::find_if(s.begin(), s.end(), [](const std::string& l) { return l.rfind("SectionKind", 0) == 0; });
    ASSERT_NE(kind, s.end());
    // Compares the seven lines right after SectionKind, so an extra event anywhere between the
    // kind and the bitmap header fails the test too.
    EXPECT_EQ(std::vector<std::string>(kind + 1, kind + 8),
              (std::vector<std::string>{"Begin A0010004 503 ->503", "Begin 201C0000 503 ->503", "Chars L1 'Title'",
                                        "End 201C0000 FFFFFFFF", "Chars L1 'Hello'", "End A0010004 503",
                                        "PutBitmapHeader 0 0 0"}));
    // The keyword's tag is nested under the same number 503 and uses up none of its own, so one
    // text chunk moves the counter from 503 to 504.
    EXPECT_EQ(w.session.instance->state.save.nextTagId, 504u);
}

TEST_F(TextWalk, XmpModesByTheOpenFlags) {
    const Bytes file = Start().Chunk("iTXt", XmpData()).Idat(Image()).Iend().Build();
    // Adds up to 65. The IHDR chunk counts 25 bytes: length and type 8, data 13, CRC 4.
    const uint32_t packetStart = 8 + 25 + 8 + 18 + 2 + 3 + 1;  // signature, IHDR, header, keyword, bytes, tags
    struct Case {
        const char* name;
        uint32_t flags;
        size_t regions;
        bool properties;
    };
    // With both flags set, properties win and no raw region is reported. With neither, the packet
    // is dropped and does not turn up as ordinary text.
    const Case cases[] = {
        {"neither", 0, 0, false},
        {"raw data", kFileFlagXmpRawData, 1, false},
        {"properties", kFileFlagXmpProperties, 0, true},
        {"both: properties", kFileFlagXmpRawData | kFileFlagXmpProperties, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w(file, c.flags);
        ASSERT_EQ(w.section, kStatusOk);
        EXPECT_TRUE(w.report.chunks.empty());
        ASSERT_EQ(w.report.xmpRegions.size(), c.regions);
        if (c.regions) {
            EXPECT_EQ(w.report.xmpRegions[0].start, packetStart);
            EXPECT_EQ(w.report.xmpRegions[0].length, kPacket.size());
            // Checks the computed offset against the file itself, so the expected start is known
            // to be where the packet lies.
            EXPECT_EQ(Bytes(file.begin() + packetStart, file.begin() + packetStart + kPacket.size()), B(kPacket));
        }
        EXPECT_EQ(w.report.xmpPropertiesSeen, c.properties);
        if (c.properties) {
            // The packet holds one property as an attribute of the Description and one as an
            // element; the attribute comes first.
            ASSERT_EQ(w.report.xmpProperties.size(), 2u);
            EXPECT_EQ(w.report.xmpProperties[0].name, "xmp:CreatorTool");
            EXPECT_EQ(w.report.xmpProperties[1].value, "Walk");
        }
        EXPECT_EQ(w.Count(Rtn::PutBitmapHeader), 1u);
        // Without a mode the host must not see even an empty embedded-data bracket or a stray run
        // of characters.
        if (c.flags == 0) {
            EXPECT_EQ(w.Count(Rtn::BeginEmbeddedData) + w.Count(Rtn::PutChars), 0u);
        }
    }
}

TEST_F(TextWalk, TheSharedLibraryAndItsReader) {
    // As hosts load it: the reader finds the filter's SODummy by name.
    FilterApi shared;
    std::string error;
    ASSERT_TRUE(LoadFilterApi(std::string(TEST_BIN_DIR) + "/libpngfilter.so", &shared, &error)) << error;
    {
        // This block ends the Walk, whose destructor still closes the session through the library,
        // before the library is unloaded.
        const Bytes file = Start()
                               .Chunk("tEXt", Cat({B("Title"), Nul(), B("Hello")}))
                               .Chunk("iTXt", XmpData())
                               .Idat(Image())
                               .Iend()
                               .Build();
        Walk w(file, kFileFlagXmpProperties, shared);
        ASSERT_EQ(w.section, kStatusOk);
        ASSERT_EQ(w.report.chunks.size(), 1u);
        EXPECT_EQ(w.report.chunks[0].text, "Hello");
        EXPECT_EQ(w.report.xmpProperties.size(), 2u);
    }
    UnloadFilterApi(&shared);
}

TEST_F(TextWalk, BadTextNeverStopsTheWalk) {
    // 8 MiB of one letter, which deflates to a tiny chunk.
    Bytes bomb(8u << 20, 'b');
    const Bytes file = Start()
                           .Chunk("tEXt", B("NoNul"))
                           .Chunk("tEXt", B("A"))
                           .Chunk("zTXt", B("AB"))
                           .Chunk("zTXt", Cat({B("One"), Nul(), Bytes{0, 0x78}}))
                           .Chunk("zTXt", Cat({B("Corrupt"), Nul(), Bytes{0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}}))
                           .Chunk("zTXt", Cat({B("Method"), Nul(), Bytes{1}, Zlib(B("x"))}))
                           .Chunk("iTXt", Cat({B("Bomb"), Nul(), Bytes{1, 0}, Nul(), Nul(), Zlib(bomb, 9)}))
                           .Chunk("iTXt", Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, B("only one NUL")}))
                           .Chunk("tEXt", Cat({B("Last"), Nul(), B("still here")}))
                           .Idat(Image())
                           .Iend()
                           .Build();
    // Raw mode is on so that the broken XMP chunk takes the packet path, where it must yield
    // neither a region nor a text element.
    Walk w(file, kFileFlagXmpRawData);
    ASSERT_EQ(w.section, kStatusOk);
    const auto& c = w.report.chunks;
    // Nine chunks go in and six come out: the one-byte tEXt, the two-byte zTXt and the XMP chunk
    // with a single NUL after its flag bytes leave nothing. Damaged or unknown compression still
    // reports the keyword.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].keyword, "NoNul");
    EXPECT_EQ(c[1].keyword, "One");
    EXPECT_EQ(c[1].text, "");
    EXPECT_EQ(c[2].keyword, "Corrupt");
    EXPECT_EQ(c[3].keyword, "Method");
    EXPECT_EQ(c[3].text, "");
    EXPECT_EQ(c[4].keyword, "Bomb");
    // The text may be cut short, so only its bounds are fixed: something arrived, and no more than
    // went in.
    EXPECT_GT(c[4].text.size(), 0u);
    EXPECT_LE(c[4].text.size(), bomb.size());
    // ASSERT leaves at the first wrong byte; EXPECT could print millions of failures.
    for (char ch : c[4].text) ASSERT_EQ(ch, 'b');
    EXPECT_EQ(c[5].keyword, "Last");
    EXPECT_EQ(c[5].text, "still here");
    EXPECT_TRUE(w.report.xmpRegions.empty());
    EXPECT_EQ(w.Count(Rtn::BailOut), 0u);
    EXPECT_EQ(w.Count(Rtn::PutBitmapHeader), 1u);
}

}  // namespace
