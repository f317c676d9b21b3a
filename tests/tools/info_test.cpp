// pnghost info: what the filter reported, as JSON with stable field names and as text.
#include <gtest/gtest.h>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// Runs the pnghost info command as a child process and checks what it reports about PNG files,
// mostly through its JSON output. Most inputs are built chunk by chunk in memory, written to the
// fixture's folder and passed to the Json helper, which runs the tool, checks the exit code and
// parses the output for the test to query. Tests that need two files in one run, or the text form,
// call RunPnghost themselves. Suite images serve where an ordinary file is enough.
const std::string kSuite = PNGSUITE_DIR;

// Copies the bytes as they stand, without converting. It therefore also serves for UTF-8 text, as
// in the iTXt chunks below.
Bytes Latin1(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in order. A braced {0} among them is a Bytes holding one zero, which is how the
// tests write terminators and flag bytes between strings.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Seventeen characters; the offset sum in the XMP test counts it as 18, with its terminator.
const char kXmpKeyword[] = "XML:com.adobe.xmp";

class Info : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    std::string dir = tmp.path;
    // The name is fixed, so a second call in the same test replaces the first file. A test that
    // needs two inputs at once has to take the other from elsewhere.
    std::string Write(const Bytes& bytes) {
        std::string path = dir + "/in.png";
        WriteFileBytes(path, bytes);
        return path;
    }
    // Takes the whole of stdout as one JSON value, so it suits a run with a single input. Its
    // checks are EXPECT and not ASSERT because gtest's fatal assertions work only in functions
    // returning void; after a failure the caller still gets a value.
    JsonValue Json(const std::vector<std::string>& args, int expectCode = 0) {
        std::vector<std::string> all = {"info", "--json"};
        all.insert(all.end(), args.begin(), args.end());
        ProcessResult r = RunPnghost(all);
        EXPECT_EQ(r.exitCode, expectCode) << r.err;
        JsonValue v;
        EXPECT_TRUE(ParseJson(r.out, &v)) << r.out;
        return v;
    }
};

TEST_F(Info, ReportsHeaderPropertiesPaletteAndTransparency) {
    // 2-bit indexed, 5 x 3, three palette entries, alpha for two of them, 2835 px/m.
    Bytes raw = FilterRows({{0x1B, 0x00}, {0x00, 0x40}, {0xE4, 0x80}}, 1, 0);
    // Pixels per metre for x and y, then the unit byte. 2835 x 0.0254 is about 72.01, hence the
    // resolution of 72 expected in the header.
    Bytes phys = Cat({Be32(2835), Be32(2835), {1}});
    const std::string in = Write(PngBuilder()
                                     .Ihdr(5, 3, 2, 3)
                                     .Chunk("pHYs", phys)
                                     .Chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90})
                                     .Chunk("tRNS", {0, 128})
                                     .Idat(raw)
                                     .Iend()
                                     .Build());
    JsonValue v = Json({in});
    EXPECT_EQ(v["result"].string, "decoded");
    EXPECT_EQ(v["openStatus"].U64(), 0u);
    EXPECT_EQ(v["sectionStatus"].U64(), 0u);
    const JsonValue& h = v["header"];
    // The header gives 4 bits per pixel although the file has 2; the file's own depth shows up in
    // the pixelBits property further down.
    const struct {
        const char* field;
        uint64_t value;
    } fields[] = {
        {"headerSize", 52},  {"imageKind", 8},  {"width", 5},         {"height", 3},
        {"width2", 5},       {"fixedOne1", 1},  {"bitsPerPixel", 4},  {"fixedOne2", 1},
        {"xResolution", 72}, {"yResolution", 72}, {"transparencyKind", 4}, {"transparentValue", 0},
        {"reserved", 0},
    };
    // Fixes the number of fields too, so one added to the header fails here even if the listed
    // ones still match.
    ASSERT_EQ(h.size(), 13u);
    for (const auto& f : fields) EXPECT_EQ(h[f.field].U64(), f.value) << f.field;

    const JsonValue& p = v["properties"];
    ASSERT_EQ(p.size(), 3u);
    // Each row is element, id and value. The order is checked as well, since the loop compares by
    // position.
    const uint64_t want[3][3] = {{500, 235, 5}, {501, 236, 3}, {502, 237, 2}};
    const char* names[3] = {"width", "height", "pixelBits"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i]["element"].U64(), want[i][0]);
        EXPECT_EQ(p[i]["id"].U64(), want[i][1]);
        EXPECT_EQ(p[i]["value"].U64(), want[i][2]);
        EXPECT_EQ(p[i]["name"].string, names[i]);
    }
    ASSERT_EQ(v["palettes"].size(), 1u);
    const JsonValue& pal = v["palettes"][0];
    ASSERT_EQ(pal.size(), 3u);
    EXPECT_EQ(pal[2][0].U64(), 70u);
    EXPECT_EQ(pal[2][2].U64(), 90u);
    ASSERT_EQ(v["transparency"].size(), 1u);
    // Transparency runs opposite to PNG alpha, as 255 - alpha: 0 becomes 255 and 128 becomes 127.
    // The third palette entry has no tRNS byte, which PNG defines as opaque, so it becomes 0.
    const JsonValue& t = v["transparency"][0];
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].U64(), 255u);
    EXPECT_EQ(t[1].U64(), 127u);
    EXPECT_EQ(t[2].U64(), 0u);
    EXPECT_EQ(v["rows"]["delivered"].U64(), 3u);
    EXPECT_EQ(v["bailOuts"].size(), 0u);
    EXPECT_FALSE(v["sectionBreak"].boolean);
}

TEST_F(Info, FieldNamesAreStable) {
    JsonValue v = Json({kSuite + "/basn0g08.png"});
    const char* keys[] = {"file",         "result",     "exitCode", "message",  "openStatus",
                          "sectionStatus", "header",    "properties", "palettes", "transparency",
                          "text",         "xmp",        "sectionBreak", "bailOuts", "rows",
                          "resumeCheck",  "fileFacts",  "rules",    "damage"};
    // The count is asserted first because the loop below indexes keys by the size of the parsed
    // object.
    ASSERT_EQ(v.size(), sizeof keys / sizeof keys[0]);
    // Compares position by position, so moving a field counts as a change just as renaming it
    // does.
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v.object[i].key, keys[i]) << i;
    // The nested objects are checked for presence only; a new field or another order inside them
    // passes.
    for (const char* k : {"delivered", "height", "readCalls"}) EXPECT_TRUE(v["rows"].Has(k)) << k;
    for (const char* k : {"mode", "regions", "propertyBlocks", "propertyCalls", "properties"})
        EXPECT_TRUE(v["xmp"].Has(k)) << k;
}

TEST_F(Info, OneObjectPerFileAndTheWorstCode) {
    // The last argument sets compression method 1, which must be refused on opening with status
    // 14.
    const std::string bad = Write(PngBuilder().Ihdr(4, 4, 8, 0, 0, 1).Iend().Build());
    ProcessResult r = RunPnghost({"info", "--json", kSuite + "/basn0g08.png", bad});
    EXPECT_EQ(r.exitCode, 1);
    // The output is one object per line. Splitting at the first newline works only while an object
    // has no line break inside it.
    size_t nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    JsonValue a, b;
    ASSERT_TRUE(ParseJson(r.out.substr(0, nl), &a));
    ASSERT_TRUE(ParseJson(r.out.substr(nl + 1), &b));
    EXPECT_EQ(a["exitCode"].U64(), 0u);
    EXPECT_EQ(b["exitCode"].U64(), 1u);
    EXPECT_EQ(b["openStatus"].U64(), 14u);
    // The file was refused on opening, so the later stages must read null and not zero, which
    // would look like success.
    EXPECT_TRUE(b["sectionStatus"].IsNull());
    EXPECT_TRUE(b["header"].IsNull());
}

TEST_F(Info, XmpModesReportThePacketOrNot) {
    const Bytes packet = Latin1(
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Rating>3</xmp:Rating></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>");
    // The three zeros are the keyword's terminator, the compression flag and the compression
    // method. The language "en" and an empty translated keyword follow, each with its own
    // terminator, and then the plain packet.
    Bytes itxt = Cat({Latin1(kXmpKeyword), {0, 0, 0}, Latin1("en"), {0}, {0}, packet});
    const std::string in = Write(PngBuilder().Ihdr(1, 1, 8, 0).Chunk("iTXt", itxt).Idat({0, 7}).Iend().Build());
    // The IHDR chunk takes 25 bytes: 4 for length, 4 for type, 13 of data and 4 for CRC. The last
    // 8 are the length and type of the iTXt chunk, so its data starts at offset 41.
    const uint64_t chunkData = 8 + 25 + 8;  // signature, IHDR, iTXt header
    JsonValue raw = Json({in, "--xmp", "raw"});
    ASSERT_EQ(raw["xmp"]["regions"].size(), 1u);
    EXPECT_EQ(raw["xmp"]["mode"].string, "raw");
    // Skips keyword and terminator (18), flag and method (2), "en" and terminator (3) and the
    // empty translated keyword's terminator (1): 41 + 24 = 65, the packet's first byte in the
    // file.
    EXPECT_EQ(raw["xmp"]["regions"][0]["start"].U64(), chunkData + 18 + 2 + 3 + 1);
    EXPECT_EQ(raw["xmp"]["regions"][0]["length"].U64(), packet.size());
    EXPECT_EQ(raw["xmp"]["regions"][0]["kind"].U64(), 8u);

    JsonValue off = Json({in, "--xmp", "off"});
    EXPECT_EQ(off["xmp"]["regions"].size(), 0u);
    EXPECT_EQ(off["xmp"]["propertyBlocks"].U64(), 0u);

    JsonValue props = Json({in, "--xmp", "properties"});
    EXPECT_EQ(props["xmp"]["regions"].size(), 0u);
    EXPECT_EQ(props["xmp"]["propertyBlocks"].U64(), 1u);
    ASSERT_EQ(props["xmp"]["properties"].size(), 1u);
    // Looks for the name as a part of the string, so a namespace or prefix around it does not
    // matter; the value must match exactly.
    EXPECT_NE(props["xmp"]["properties"][0]["name"].string.find("Rating"), std::string::npos);
    EXPECT_EQ(props["xmp"]["properties"][0]["value"].string, "3");
    EXPECT_EQ(raw["xmp"]["properties"].size(), 0u);
    // Holds in all three modes: even with XMP off, the packet must not turn up as an ordinary iTXt
    // text.
    for (const JsonValue* v : {&raw, &off, &props}) EXPECT_EQ((*v)["text"].size(), 0u) << "XMP is never text";
}

TEST_F(Info, TextChunksBeforeTheImageData) {
    // The two zeros end the keyword and give the compression method. The text inside is Latin-1,
    // so its single byte 0xE9 must come out as the UTF-8 pair C3 A9.
    const Bytes ztxt = Cat({Latin1("Note"), {0, 0}, Zlib(Latin1("caf\xe9 au lait"))});
    // Already UTF-8, as iTXt requires, so these bytes must come through unchanged, unlike those of
    // the tEXt and zTXt chunks.
    const Bytes itxt = Cat({Latin1("Title"), {0, 0, 0}, Latin1("de"), {0}, Latin1("Titel"), {0}, Latin1("Gr\xc3\xbc\xc3\x9f")});
    const std::string in = Write(PngBuilder()
                                     .Ihdr(1, 1, 8, 0)
                                     .Chunk("tEXt", Cat({Latin1("Author"), {0}, Latin1("\xc9mile")}))
                                     .Chunk("zTXt", ztxt)
                                     .Chunk("iTXt", itxt)
                                     .Idat({0, 7})
                                     .Chunk("tEXt", Cat({Latin1("Late"), {0}, Latin1("never seen")}))
                                     .Iend()
                                     .Build());
    JsonValue v = Json({in});
    // The element numbers follow on from 500 to 502, which the properties take in the header test,
    // with one for each text chunk in file order.
    const struct {
        uint64_t element;
        bool international;
        const char *keyword, *language, *translated, *text;
    } want[] = {
        {503, false, "Author", "", "", "\xc3\x89mile"},
        {504, false, "Note", "", "", "caf\xc3\xa9 au lait"},
        {505, true, "Title", "de", "Titel", "Gr\xc3\xbc\xc3\x9f"},
    };
    const JsonValue& t = v["text"];
    // Three and not four: the tEXt chunk placed after the image data must not be reported.
    ASSERT_EQ(t.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i]["element"].U64(), want[i].element);
        EXPECT_EQ(t[i]["international"].boolean, want[i].international);
        EXPECT_EQ(t[i]["keyword"].string, want[i].keyword);
        EXPECT_EQ(t[i]["language"].string, want[i].language);
        EXPECT_EQ(t[i]["translatedKeyword"].string, want[i].translated);
        EXPECT_EQ(t[i]["text"].string, want[i].text);
    }
    ProcessResult r = RunPnghost({"info", in});
    EXPECT_NE(r.out.find("keyword \"Author\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("never seen"), std::string::npos);
}

TEST_F(Info, BreakAfterSectionEndsTheSection) {
    JsonValue plain = Json({kSuite + "/basn0g08.png"});
    JsonValue broken = Json({kSuite + "/basn0g08.png", "--break-after-section"});
    EXPECT_FALSE(plain["sectionBreak"].boolean);
    EXPECT_TRUE(broken["sectionBreak"].boolean);
    // basn0g08.png is 32 rows high, so the break must not cost a single row.
    EXPECT_EQ(broken["rows"]["delivered"].U64(), 32u) << "the rows still come";
}

TEST_F(Info, BailOutsAndShortImagesAreReported) {
    // An indexed tRNS of 300 bytes: bail-out 9 during the section, image complete;
    // short (3), and found damaged (4).
    Bytes plte(3 * 4, 1);
    const std::string in = Write(
        PngBuilder().Ihdr(2, 2, 8, 3).Chunk("PLTE", plte).Chunk("tRNS", Bytes(300, 0)).Idat(FilterRows({{0, 1}, {2, 3}}, 1, 0)).Iend().Build());
    // Two findings apply to this file, and the damage code 4 wins over 3 as the exit code, while
    // the result still reads "partial".
    JsonValue v = Json({in}, 4);
    EXPECT_EQ(v["result"].string, "partial");
    ASSERT_EQ(v["bailOuts"].size(), 1u);
    EXPECT_EQ(v["bailOuts"][0]["phase"].string, "section");
    // Null because the bail-out came during the section, before any read call it could belong to.
    EXPECT_TRUE(v["bailOuts"][0]["readCall"].IsNull());
    EXPECT_EQ(v["bailOuts"][0]["code"].U64(), 9u);
    EXPECT_EQ(v["rows"]["delivered"].U64(), 2u);
    EXPECT_NE(v["message"].string.find("bail-out 9"), std::string::npos);
}

TEST_F(Info, TextFormNamesEveryPart) {
    ProcessResult r = RunPnghost({"info", kSuite + "/basn3p04.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only fragments are looked for, so the layout around them may change; the wording of these
    // pieces may not.
    for (const char* s : {"open status: 0", "section status: 0", "imageKind=8", "property 235 (width): 32",
                          "palette: ", "rows: 32 of 32", "result: decoded"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

// pnghost's own reading of the file, and the designed rules it names: each rule for
// the file that meets it, and not for its near neighbour that does not.
TEST_F(Info, FileFactsAndDesignedRules) {
    // One row each: the filter byte, then one sample. A 1 x 1 image has a pixel only in the first
    // interlace pass, so the same bytes serve for interlaced and plain files.
    const Bytes grey8 = {0, 0x80}, grey16 = {0, 0x12, 0x34};
    // 45455 is 1/2.2 in the gAMA unit of 1/100000. 4999 is the value that must be treated as out
    // of range, so it brings no rule.
    const Bytes gamma = Be32(45455), gammaOff = Be32(4999);
    const struct {
        const char* what;
        Bytes file;
        uint64_t bitDepth, interlace;
        // The full list in the order reported. An empty list means that no rule may be named,
        // which is what the neighbour cases test.
        std::vector<std::string> rules;
        // Stays 0 for text after the data, since PNG allows tEXt there, but is 4 for gAMA after
        // the data, which must come earlier.
        int code = 0;  // 4: the walk finds a chunk out of its place
    } cases[] = {
        {"interlaced with gAMA", PngBuilder().Ihdr(1, 1, 8, 0, 1).Chunk("gAMA", gamma).Idat(grey8).Iend().Build(), 8, 1,
         {"gamma-interlaced-only"}},
        {"gAMA, not interlaced", PngBuilder().Ihdr(1, 1, 8, 0).Chunk("gAMA", gamma).Idat(grey8).Iend().Build(), 8, 0,
         {}},
        {"interlaced, gAMA out of range", PngBuilder().Ihdr(1, 1, 8, 0, 1).Chunk("gAMA", gammaOff).Idat(grey8).Iend().Build(),
         8, 1, {}},
        {"interlaced, gAMA after the data", PngBuilder().Ihdr(1, 1, 8, 0, 1).Idat(grey8).Chunk("gAMA", gamma).Iend().Build(),
         8, 1, {}, 4},
        {"16-bit grey with a key", PngBuilder().Ihdr(1, 1, 16, 0).Chunk("tRNS", {0x12, 0x34}).Idat(grey16).Iend().Build(),
         16, 0, {"16-bit-key-not-applied"}},
        {"8-bit grey with a key", PngBuilder().Ihdr(1, 1, 8, 0).Chunk("tRNS", {0, 0x80}).Idat(grey8).Iend().Build(), 8, 0,
         {}},
        {"text after the data", PngBuilder().Ihdr(1, 1, 8, 0).Idat(grey8).Chunk("tEXt", {'K', 0, 'v'}).Iend().Build(), 8, 0,
         {"late-text-not-reported"}},
        {"text before the data", PngBuilder().Ihdr(1, 1, 8, 0).Chunk("zTXt", {'K', 0, 0}).Idat(grey8).Iend().Build(), 8, 0,
         {}},
        {"all four", PngBuilder()
                          .Ihdr(1, 1, 16, 0, 1)
                          .Chunk("gAMA", gamma)
                          .Chunk("tRNS", {0, 0})
                          .Idat(grey16)
                          .Chunk("iTXt", {'K', 0, 0, 0, 0, 0})
                          .Iend()
                          .Build(),
         16, 1, {"gamma-interlaced-only", "gamma-maps-16-bit-bytes-apart", "16-bit-key-not-applied",
                 "late-text-not-reported"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JsonValue v = Json({Write(c.file)}, c.code);
        const JsonValue& facts = v["fileFacts"];
        EXPECT_EQ(facts["colorType"].U64(), 0u);
        EXPECT_EQ(facts["bitDepth"].U64(), c.bitDepth);
        EXPECT_EQ(facts["interlace"].U64(), c.interlace);
        EXPECT_FALSE(facts["truncated"].boolean);
        std::vector<std::string> rules;
        for (const JsonValue& r : v["rules"].array) rules.push_back(r.string);
        // Compares whole lists, so an extra rule, a missing one or another order fails.
        EXPECT_EQ(rules, c.rules);
    }
    // The cases above are all grey, colour type 0; this one shows that the field follows the file.
    JsonValue truecolour = Json({kSuite + "/basi2c16.png"});
    EXPECT_EQ(truecolour["fileFacts"]["colorType"].U64(), 2u);
    // Forty bytes without a signature: code 2, the facts null, and the rules an empty list.
    JsonValue notPng = Json({Write(Bytes(40, 'A'))}, 2);
    EXPECT_TRUE(notPng["fileFacts"].IsNull());
    EXPECT_EQ(notPng["rules"].size(), 0u);
}

// Gamma maps every byte of an interlaced pixel: the alpha byte too, and each byte of
// a 16-bit sample apart; palette indices never.
TEST_F(Info, GammaOnAlphaAndSixteenBitRules) {
    const Bytes gamma = Be32(45455);
    const struct {
        const char* what;
        uint8_t bitDepth, colorType, interlace;
        // Its length follows from depth and type: 16-bit RGBA takes 1 + 4 x 2 = 9 bytes, 8-bit
        // RGBA 1 + 4 = 5, and a palette pixel 1 + 1 = 2.
        Bytes row;  // one pixel, filter byte first
        std::vector<std::string> rules;
    } cases[] = {
        {"grey and alpha", 8, 4, 1, {0, 9, 9}, {"gamma-interlaced-only", "gamma-applies-to-alpha"}},
        {"RGBA", 8, 6, 1, {0, 1, 2, 3, 4}, {"gamma-interlaced-only", "gamma-applies-to-alpha"}},
        {"RGBA 16-bit", 16, 6, 1, Bytes(9, 0), {"gamma-interlaced-only", "gamma-applies-to-alpha",
                                                "gamma-maps-16-bit-bytes-apart"}},
        {"RGBA, not interlaced", 8, 6, 0, {0, 1, 2, 3, 4}, {}},
        {"palette", 8, 3, 1, {0, 0}, {"gamma-interlaced-only"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PngBuilder b;
        b.Ihdr(1, 1, c.bitDepth, c.colorType, c.interlace).Chunk("gAMA", gamma);
        // Added between gAMA and the image data because PNG wants gAMA before PLTE and PLTE before
        // IDAT. Json expects exit code 0 here, so the chunks have to be in their proper places.
        if (c.colorType == 3) b.Chunk("PLTE", {1, 2, 3});
        JsonValue v = Json({Write(b.Idat(c.row).Iend().Build())});
        std::vector<std::string> rules;
        for (const JsonValue& r : v["rules"].array) rules.push_back(r.string);
        EXPECT_EQ(rules, c.rules);
    }
}

}  // namespace
