// pnghost's own reader reports what the filter does not check, one finding per
// damage, while the pixels stay the filter's: a file decoded with damage exits 4, and
// with --strict it is not decoded.
#include <gtest/gtest.h>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// Builds small PNG files with one deliberate damage each, or takes files from the suite, and
// checks how pnghost reports them. A test writes its bytes through the fixture, runs info or
// decode on the file, and compares the exit code, the stderr lines or the "damage" array of the
// JSON, which Findings turns into plain structs. Further tests cover refused headers, the cap on
// repeated findings, surplus image data, and suite files with and without damage.
const std::string kSuite = PNGSUITE_DIR;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 4 x 3 grey rows, filter type 0 unless told.
Bytes Rows(uint8_t thirdRowType = 0) {
    // Each stored row is a filter type byte and four samples, 5 bytes in all, so the third row's
    // type byte is at 2 * 5 = 10.
    Bytes raw = FilterRows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 1, 0);
    raw[10] = thirdRowType;
    return raw;
}
// The size, 8-bit depth and grey colour type have to agree with Rows(), or a case would carry a
// second damage besides the one it is about.
PngBuilder Head() { return PngBuilder().Ihdr(4, 3, 8, 0); }

struct Finding {
    std::string kind;
    std::string chunk;     // "" for null
    int64_t offset = -1;  // -1 for null
    // Pass 0 stands for an image that is not interlaced. Rows count from 0 within their pass, so
    // the second stored row of the interlaced case is pass 7, row 0.
    int64_t pass = -1, row = -1;
};

// Flattens the JSON array into structs in the same order, and on the way requires a message that
// is not empty from each finding.
std::vector<Finding> Findings(const JsonValue& damage) {
    std::vector<Finding> out;
    for (const JsonValue& d : damage.array) {
        // Null becomes -1, which keeps it apart from a real 0, such as the offset of a signature
        // finding.
        auto num = [&](const char* k) { return d[k].IsNull() ? int64_t{-1} : static_cast<int64_t>(d[k].U64()); };
        out.push_back({d["kind"].string, d["chunk"].IsNull() ? "" : d["chunk"].string, num("offset"), num("pass"),
                       num("row")});
        EXPECT_FALSE(d["message"].string.empty());
    }
    return out;
}

class Damage : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    // Overwrites the same in.png on each call, so the folder holds one input however many cases
    // have run. The folder check after --strict counts on that.
    std::string Write(const Bytes& bytes) {
        const std::string path = tmp.path + "/in.png";
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(Damage, EachKindIsFoundWhereItIs) {
    const Bytes zlib = Zlib(Rows());
    Bytes badAdler = zlib;
    // A zlib stream ends with its four Adler-32 bytes, so this spoils the checksum and leaves the
    // compressed data whole.
    badAdler.back() ^= 1;
    Bytes signature = Head().Idat(Rows()).Iend().Build();
    signature[1] = 'Q';
    Bytes crc = Head().Idat(Rows()).Iend().Build();
    // 8 signature bytes, 8 for the chunk's length and type, and 13 of data: index 29 is the first
    // byte of the CRC.
    crc[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
    const Bytes whole = Head().Idat(Rows()).Iend().Build();
    // 1 x 2 interlaced: pass 1 holds row 0, pass 7 row 1; the second stored row is pass 7's.
    const Bytes interlaced = PngBuilder().Ihdr(1, 2, 8, 0, 1).Idat({0, 10, 7, 20}).Iend().Build();
    // IHDR takes 4 + 4 + 13 + 4 = 25 bytes, which puts the next chunk at byte 33.
    const uint64_t idat = 8 + 25;  // the first chunk after IHDR
    // IEND has no data and so takes 12 bytes. Its start is also the length of the same file built
    // without it, where missing-iend is expected.
    const uint64_t iend = whole.size() - 12;
    // 13 entries of three bytes, because the samples of Rows() run up to 12 and serve as palette
    // indices here.
    const Bytes palette(13 * 3, 9);
    auto indexed = [] { return PngBuilder().Ihdr(4, 3, 8, 3); };
    // How some rows get their damage: 0x789c is a multiple of 31, as a zlib header must be, and
    // 0x789d is not. A deflate byte of 0xff selects block type 3, which is reserved. Cutting 4
    // bytes from the stream removes just the Adler-32, cutting 6 takes compressed data too. The
    // cut at iend - 2 drops IEND and the last two bytes of the IDAT chunk's CRC.
    const struct {
        const char* what;
        Bytes file;
        int code;  // the filter's, and 4 where it decoded: damage found
        Finding want;
        // Only the palette that follows the data gives two findings; the first of them is the one
        // compared.
        size_t findings = 1;
    } cases[] = {
        {"signature", signature, 4, {"signature", "", 0}},
        {"chunk CRC", crc, 4, {"chunk-crc", "IHDR", 8}},
        {"zlib header", Head().Chunk("IDAT", Cat({{0x78, 0x9d}, Bytes(zlib.begin() + 2, zlib.end())})).Iend().Build(), 1,
         {"zlib-header", "IDAT"}},
        {"deflate data", Head().Chunk("IDAT", {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff}).Iend().Build(), 1,
         {"deflate-data", "IDAT"}},
        {"compressed data cut", Head().Chunk("IDAT", Bytes(zlib.begin(), zlib.end() - 6)).Iend().Build(), 4,
         {"zlib-truncated", "IDAT"}},
        {"Adler-32", Head().Chunk("IDAT", badAdler).Iend().Build(), 4, {"adler32", "IDAT"}},
        {"Adler-32 missing", Head().Chunk("IDAT", Bytes(zlib.begin(), zlib.end() - 4)).Iend().Build(), 4,
         {"adler32", "IDAT"}},
        {"filter type", Head().Idat(Rows(5)).Iend().Build(), 4, {"filter-type", "IDAT", -1, 0, 2}},
        {"filter type of a pass", interlaced, 4, {"filter-type", "IDAT", -1, 7, 0}},
        {"data after IEND", Cat({whole, {'x', 'y'}}), 4, {"after-iend", "IEND", static_cast<int64_t>(whole.size())}},
        {"no IEND", Head().Idat(Rows()).Build(), 4, {"missing-iend", "", static_cast<int64_t>(iend)}},
        {"cut inside a chunk", Bytes(whole.begin(), whole.begin() + iend - 2), 4, {"truncated", "IDAT", idat}},
        {"image data split", Head().Idat(Rows()).Chunk("tEXt", {'k', 0}).Idat(Rows()).Iend().Build(), 4,
         {"idat-order", "IDAT"}},
        // What the chunk walk finds beyond CRCs, where the filter decodes all the same.
        {"IHDR field", PngBuilder().Ihdr(4, 3, 8, 0, 0, 0, 1).Idat(Rows()).Iend().Build(), 4, {"ihdr", "IHDR", 8}},
        {"PLTE length", indexed().Chunk("PLTE", Bytes(7, 1)).Idat(Rows()).Iend().Build(), 4,
         {"chunk-size", "PLTE", static_cast<int64_t>(idat)}},
        {"tRNS length", Head().Chunk("tRNS", {0, 1, 2}).Idat(Rows()).Iend().Build(), 4, {"chunk-size", "tRNS"}},
        {"gAMA length", Head().Chunk("gAMA", {0, 0, 0xB1, 0x8F, 0}).Idat(Rows()).Iend().Build(), 4,
         {"chunk-size", "gAMA"}},
        {"pHYs length", Head().Chunk("pHYs", Bytes(8, 0)).Idat(Rows()).Iend().Build(), 4, {"chunk-size", "pHYs"}},
        {"two gAMA chunks", Head().Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Idat(Rows())
                                .Iend().Build(), 4, {"chunk-duplicate", "gAMA"}},
        {"pHYs after the data", Head().Idat(Rows()).Chunk("pHYs", Bytes(9, 0)).Iend().Build(), 4,
         {"chunk-order", "pHYs"}},
        {"gAMA after PLTE", indexed().Chunk("PLTE", palette).Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Idat(Rows()).Iend()
                                .Build(), 4, {"chunk-order", "gAMA"}},
        {"tRNS with alpha", PngBuilder().Ihdr(1, 1, 8, 4).Chunk("tRNS", {0, 1}).Idat({0, 1, 2}).Iend().Build(), 4,
         {"chunk-not-allowed", "tRNS"}},
        {"keyword", Head().Chunk("tEXt", {'a', 1, 'b', 0, 'x'}).Idat(Rows()).Iend().Build(), 4, {"keyword", "tEXt"}},
        {"keyword spaces", Head().Chunk("tEXt", {' ', 'a', 0, 'x'}).Idat(Rows()).Iend().Build(), 4,
         {"keyword", "tEXt"}},
        {"no palette", indexed().Idat(Rows()).Iend().Build(), 4, {"no-palette", "IDAT", static_cast<int64_t>(idat)}},
        {"palette after the data", indexed().Idat(Rows()).Chunk("PLTE", palette).Iend().Build(), 4,
         {"no-palette", "IDAT", static_cast<int64_t>(idat)}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Write(c.file);
        ProcessResult r = RunPnghost({"info", "--json", in});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
        const std::vector<Finding> found = Findings(v["damage"]);
        // Has to be an ASSERT, since found[0] is read next.
        ASSERT_EQ(found.size(), c.findings) << r.err;
        const Finding& f = found[0];
        EXPECT_EQ(f.kind, c.want.kind);
        EXPECT_EQ(f.chunk, c.want.chunk);
        // A case that leaves its offset at -1 does not check it. Pass and row are compared in
        // every case, so there -1 demands null.
        if (c.want.offset >= 0 || c.want.kind == "signature") {
            EXPECT_EQ(f.offset, c.want.offset);
        }
        EXPECT_EQ(f.pass, c.want.pass);
        EXPECT_EQ(f.row, c.want.row);
        // One line on stderr names it; --strict turns it into exit 1, and decode then writes nothing.
        EXPECT_NE(r.err.find("pnghost: " + in + ": damaged: "), std::string::npos) << r.err;
        ProcessResult strict = RunPnghost({"decode", "--strict", in, "-o", tmp.path + "/out.pam"});
        EXPECT_EQ(strict.exitCode, 1) << strict.err;
        EXPECT_NE(strict.err.find("refused with --strict"), std::string::npos) << strict.err;
        // Lists the whole folder instead of looking for out.pam, so a partial file left under
        // another name fails as well.
        EXPECT_TRUE(ListFolder(tmp.path) == std::vector<std::string>{"in.png"});
    }
}

TEST_F(Damage, ARefusedHeaderIsNamedAndItsRowsUntold) {
    // Bit depth 3 and the like: the open refuses the file, so nothing is said of its
    // rows, and the field and its value are named.
    const Bytes rows = Bytes(4, 0xFF);  // one stored row of filter type 255
    const struct {
        Bytes ihdr;
        const char* named;
    } cases[] = {
        {PngBuilder().Ihdr(1, 1, 3, 2).Build(), "invalid IHDR sample depth (3)"},
        {PngBuilder().Ihdr(1, 1, 8, 5).Build(), "invalid IHDR colour type (5)"},
        {PngBuilder().Ihdr(1, 1, 16, 3).Build(), "invalid IHDR sample depth (16) for colour type 3"},
        {PngBuilder().Ihdr(1, 1, 8, 2, 2).Build(), "invalid IHDR interlace method (2)"},
        {PngBuilder().Ihdr(1, 1, 8, 2, 0, 1).Build(), "invalid IHDR compression method (1)"},
        {PngBuilder().Ihdr(0, 1, 8, 2).Build(), "invalid IHDR image dimensions (0 x 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        ProcessResult r = RunPnghost({"info", Write(Cat({c.ihdr, PngBuilder().Idat(rows).Iend().Build()}))});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // The newline pins the end of the message. Depth 3 must be named alone, while 16 is a
        // valid depth in itself and is refused only together with colour type 3, so that message
        // names both.
        EXPECT_NE(r.err.find(std::string("damaged: chunk IHDR at byte 8: ") + c.named + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("filter type"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("image data:"), std::string::npos) << r.err;
    }
}

TEST_F(Damage, RowsOfEveryPassAreNamedAndManyAreCounted) {
    // 40 rows with filter type 9: eight told one by one, the rest in one line.
    std::vector<Bytes> rows(40, Bytes(2, 7));
    Bytes raw = FilterRows(rows, 1, 0);
    // Stored rows are 3 bytes here, a type byte and two samples, so the type bytes are at 0, 3, 6
    // and so on.
    for (size_t y = 0; y < rows.size(); ++y) raw[y * 3] = 9;
    ProcessResult r = RunPnghost({"decode", Write(PngBuilder().Ihdr(2, 40, 8, 0).Idat(raw).Iend().Build()), "-o",
                                  tmp.path + "/out.pam"});
    EXPECT_EQ(r.exitCode, 4) << "the filter decodes it as its interface defines, and damage is found\n" << r.err;
    // Rows 0 to 7 are the eight told singly, so row 7 must appear and row 8 must not; 40 - 8
    // leaves 32 for the summary line.
    EXPECT_NE(r.err.find("damaged: row 7: filter type 9, not 0 to 4\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("row 8:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("damaged: and 32 more rows with a filter type over 4\n"), std::string::npos) << r.err;
}

TEST_F(Damage, ManyDamagedChunksAreNamedAndCounted) {
    // A finding per chunk would let a file of small chunks make a finding, and a line,
    // of every 12 bytes: the first eight are told one by one, the rest in one line.
    PngBuilder crcs = Head();
    // An empty chunk with a stored CRC of 0, which is wrong for this type. The lower-case first
    // letter marks the chunk as ancillary, so a reader that does not know it may skip it.
    for (int k = 0; k < 40; ++k) crcs.RawChunk(0, "abCd", {}, 0);
    PngBuilder split = Head().Idat(Rows());
    // The tEXt chunk in between is what puts each following IDAT out of order. Those IDAT chunks
    // are empty, so the image data stays complete and no other kind of finding arises.
    for (int k = 0; k < 40; ++k) split.Chunk("tEXt", {'k', 0}).Chunk("IDAT", {});
    const struct {
        const char* what;
        Bytes file;
        const char* kind;
        const char* counted;
    } cases[] = {
        {"wrong CRCs", crcs.Idat(Rows()).Iend().Build(), "chunk-crc", "and 32 more chunks whose CRC is wrong"},
        {"IDAT chunks out of order", split.Iend().Build(), "idat-order", "and 32 more IDAT chunks after another chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = RunPnghost({"info", "--json", Write(c.file)});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
        const std::vector<Finding> found = Findings(v["damage"]);
        // Eight single findings and one that counts the rest.
        ASSERT_EQ(found.size(), 9u) << r.err;
        for (const Finding& f : found) EXPECT_EQ(f.kind, c.kind);
        EXPECT_GE(found[7].offset, 0);
        // The summary stands for many chunks, so it has a null offset, while the eighth finding
        // still points at its own chunk.
        EXPECT_EQ(found[8].offset, -1);
        EXPECT_EQ(v["damage"][8]["message"].string, c.counted);
    }
}

TEST_F(Damage, FarTooMuchImageDataIsNotInflatedToTheEnd) {
    // The image needs 3 * 5 = 15 bytes; 17 MiB of zeros follow in the same valid stream. The
    // surplus is thus the only damage, and exactly one finding is expected.
    const Bytes raw = Cat({Rows(), Bytes(17u << 20, 0)});
    ProcessResult r = RunPnghost({"info", "--json", Write(Head().Idat(raw).Iend().Build())});
    JsonValue v;
    ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
    ASSERT_EQ(v["damage"].size(), 1u) << r.err;
    EXPECT_EQ(v["damage"][0]["kind"].string, "extra-data");
}

TEST_F(Damage, CleanSuiteFilesHaveNone) {
    size_t files = 0;
    for (const std::string& name : ListFolder(kSuite)) {
        // The size test comes first because size() - 4 would wrap around for a shorter name. Names
        // that start with x are the suite's deliberately broken files, some of which the next test
        // covers.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0 || name[0] == 'x') continue;
        ++files;
        ProcessResult r = RunPnghost({"info", "--json", "--strict", kSuite + "/" + name});
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << name;
        EXPECT_EQ(v["damage"].size(), 0u) << name << "\n" << r.err;
    }
    // Without this, an empty or wrong suite folder would let the loop pass with nothing checked.
    EXPECT_GT(files, 100u);
}

TEST_F(Damage, DamagedSuiteFilesAreTold) {
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"xcrn0g04.png", "signature"}, {"xs1n0g01.png", "signature"}, {"xs2n0g01.png", "signature"},
        {"xs4n0g01.png", "signature"}, {"xs7n0g01.png", "signature"}, {"xcsn0g01.png", "chunk-crc"},
        {"xhdn0g08.png", "chunk-crc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = RunPnghost({"info", "--json", kSuite + "/" + c.name});
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
        // At least one, not exactly one: a broken file may give further findings, and only the
        // kind of the first is compared. The exit code is not checked here.
        ASSERT_GE(v["damage"].size(), 1u) << r.err;
        EXPECT_EQ(v["damage"][0]["kind"].string, c.kind);
    }
}

}  // namespace
