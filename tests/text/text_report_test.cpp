// The host-side rebuild of text chunks and the XMP report from recorded events.
#include <gtest/gtest.h>

#include "host/text_report.h"
#include "tests/text/text_rig.h"

namespace {

// Runs one chunk through a fresh rig and rebuilds the report from the recorded events alone.
// `rawData` and `properties` act as switches: a nonzero value sets the matching file flag.
TextReport ReportOf(const Bytes& data, Handler handler, uint32_t rawData = 0, uint32_t properties = 0) {
    TextRig rig((rawData ? kFileFlagXmpRawData : 0) | (properties ? kFileFlagXmpProperties : 0));
    rig.Load(data);
    rig.Run(handler);
    return BuildTextReport(rig.host.events);
}

TEST(TextReport, ChunkFields) {
    struct Case {
        const char* name;
        Handler handler;
        Bytes data;
        TextChunkText expected;
    };
    // Longer than a 4096 byte block, so the text arrives in many batches and the rebuild must join
    // them. In the row without a translated keyword, text batches follow one another in the same
    // character set, and the later ones must not turn the first into a translated keyword.
    const std::string long5000(5000, 'w');
    // The expected values run id, international, keyword, language, translated keyword, text.
    // Latin-1 bytes from 0x80 up take two bytes in UTF-8: 0xE9 becomes C3 A9 and 0xFF becomes C3
    // BF.
    const Case cases[] = {
        {"Latin-1 becomes UTF-8", PutTextChunk, Cat({B("Autor"), Nul(), Bytes{'R', 0xE9, 'n', 0xE9, 0xFF}}),
         {503, false, "Autor", "", "", "R\xC3\xA9n\xC3\xA9\xC3\xBF"}},
        {"iTXt, every field", PutInternationalTextChunk,
         Cat({B("Title"), Nul(), Bytes{0, 0}, B("de"), Nul(), B("Tit\xC3\xA9l"), Nul(), B("Gr\xC3\xBC\xC3\x9F")}),
         {503, true, "Title", "de", "Tit\xC3\xA9l", "Gr\xC3\xBC\xC3\x9F"}},
        {"iTXt, text only", PutInternationalTextChunk, Cat({B("K"), Nul(), Bytes{0, 0}, Nul(), Nul(), B("t")}),
         {503, true, "K", "", "", "t"}},
        {"iTXt, long text across blocks", PutInternationalTextChunk,
         Cat({B("K"), Nul(), Bytes{0, 0}, B("en"), Nul(), B("tk"), Nul(), B(long5000)}),
         {503, true, "K", "en", "tk", long5000}},
        {"iTXt, long text across blocks, no translated keyword", PutInternationalTextChunk,
         Cat({B("K"), Nul(), Bytes{0, 0}, Nul(), Nul(), B(long5000)}), {503, true, "K", "", "", long5000}},
        {"keyword without NUL", PutTextChunk, B("Lonely"), {503, false, "Lonely", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextReport r = ReportOf(c.data, c.handler);
        ASSERT_EQ(r.chunks.size(), 1u);
        const TextChunkText& t = r.chunks[0];
        EXPECT_EQ(t.id, c.expected.id);
        EXPECT_EQ(t.international, c.expected.international);
        EXPECT_EQ(t.keyword, c.expected.keyword);
        EXPECT_EQ(t.language, c.expected.language);
        EXPECT_EQ(t.translatedKeyword, c.expected.translatedKeyword);
        EXPECT_EQ(t.text, c.expected.text);
    }
}

// The events are built by hand: element 500 holds property content and no keyword, so its outer
// tag alone must not yield a text chunk.
TEST(TextReport, ImagePropertiesAreNotText) {
    std::vector<Event> events(4);
    events[0].rtn = Rtn::BeginTag;
    events[0].a[0] = kTagElement;
    events[0].a[1] = 500;
    events[1].rtn = Rtn::BeginTag;
    events[1].a[0] = kTagPropertyContent;
    events[2].rtn = Rtn::EndTag;
    events[2].a[0] = kTagPropertyContent;
    events[3].rtn = Rtn::EndTag;
    events[3].a[0] = kTagElement;
    events[3].a[1] = 500;
    EXPECT_TRUE(BuildTextReport(events).chunks.empty());
}

TEST(TextReport, XmpBothWaysAndTheDisplay) {
    const Bytes xmp = Cat({B("XML:com.adobe.xmp"), Nul(), Bytes{0, 0}, Nul(), Nul(),
                           B("<r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<r:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/png'>"
                             "<dc:title>Say \"hi\"\n</dc:title></r:Description></r:RDF>")});
    TextReport raw = ReportOf(xmp, RouteInternationalTextChunk, 1, 0);
    ASSERT_EQ(raw.xmpRegions.size(), 1u);
    // The packet starts after 22 bytes: 17 of keyword, a NUL, two compression bytes and two NULs
    // for the empty fields. With the lead of 41 that is file position 63, the number the formatted
    // line shows.
    EXPECT_EQ(raw.xmpRegions[0].start, TextRig::kLead + 22);
    EXPECT_EQ(raw.xmpRegions[0].length, xmp.size() - 22);
    EXPECT_FALSE(raw.xmpPropertiesSeen);

    // In properties mode the same chunk gives neither a region nor a text chunk.
    TextReport props = ReportOf(xmp, RouteInternationalTextChunk, 0, 1);
    EXPECT_TRUE(props.xmpRegions.empty());
    EXPECT_TRUE(props.chunks.empty());

    TextReport text = ReportOf(Cat({B("Title"), Nul(), B("Tab\there")}), PutTextChunk);
    // Joins the three runs in one report, so that a single call formats text, packet and
    // properties together.
    props.chunks = text.chunks;
    props.xmpRegions = raw.xmpRegions;
    // Control characters are shown as \x and two hex digits, and quotes get a backslash. The two
    // properties are the dc:format attribute and the dc:title element.
    EXPECT_EQ(FormatTextReport(props),
              "text 503: keyword \"Title\" text \"Tab\\x09here\"\n"
              "xmp packet at 63, " + std::to_string(xmp.size() - 22) + " bytes\n"
              "xmp properties: 2\n"
              "  dc:format = \"image/png\"\n"
              "  dc:title = \"Say \\\"hi\\\"\\x0A\"\n");
}

TEST(TextReport, UnitsToUtf8) {
    // Under Latin-1 a unit is taken as a code point, even above 0xFF: 0x20AC becomes E2 82 AC.
    const uint16_t latin[] = {'a', 0xE9, 0x20AC};
    EXPECT_EQ(UnitsToUtf8(latin, 3, kCharsetLatin1), "a\xC3\xA9\xE2\x82\xAC");
    // Under UTF-8 a unit is one byte of a sequence, so the first three pass through as they are.
    // 0x1FF does not fit in a byte and becomes U+FFFD, EF BF BD.
    const uint16_t bytes[] = {0xE2, 0x82, 0xAC, 0x1FF};
    EXPECT_EQ(UnitsToUtf8(bytes, 4, kCharsetUtf8), "\xE2\x82\xAC\xEF\xBF\xBD");
}

}  // namespace
