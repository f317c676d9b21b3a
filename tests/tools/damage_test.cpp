// pnghost's own reader reports what the filter does not check, one finding per
// damage, while the pixels and the exit code stay the filter's unless --strict.
#include <gtest/gtest.h>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 4 x 3 grey rows, filter type 0 unless told.
Bytes Rows(uint8_t thirdRowType = 0) {
    Bytes raw = FilterRows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 1, 0);
    raw[10] = thirdRowType;
    return raw;
}
PngBuilder Head() { return PngBuilder().Ihdr(4, 3, 8, 0); }

struct Finding {
    std::string kind;
    std::string chunk;     // "" for null
    int64_t offset = -1;  // -1 for null
    int64_t pass = -1, row = -1;
};

std::vector<Finding> Findings(const JsonValue& damage) {
    std::vector<Finding> out;
    for (const JsonValue& d : damage.array) {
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
    std::string Write(const Bytes& bytes) {
        const std::string path = tmp.path + "/in.png";
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(Damage, EachKindIsFoundWhereItIs) {
    const Bytes zlib = Zlib(Rows());
    Bytes badAdler = zlib;
    badAdler.back() ^= 1;
    Bytes signature = Head().Idat(Rows()).Iend().Build();
    signature[1] = 'Q';
    Bytes crc = Head().Idat(Rows()).Iend().Build();
    crc[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
    const Bytes whole = Head().Idat(Rows()).Iend().Build();
    // 1 x 2 interlaced: pass 1 holds row 0, pass 7 row 1; the second stored row is pass 7's.
    const Bytes interlaced = PngBuilder().Ihdr(1, 2, 8, 0, 1).Idat({0, 10, 7, 20}).Iend().Build();
    const uint64_t idat = 8 + 25;  // the first chunk after IHDR
    const uint64_t iend = whole.size() - 12;
    const struct {
        const char* what;
        Bytes file;
        int code;  // the filter's, kept
        Finding want;
    } cases[] = {
        {"signature", signature, 0, {"signature", "", 0}},
        {"chunk CRC", crc, 0, {"chunk-crc", "IHDR", 8}},
        {"zlib header", Head().Chunk("IDAT", Cat({{0x78, 0x9d}, Bytes(zlib.begin() + 2, zlib.end())})).Iend().Build(), 1,
         {"zlib-header", "IDAT"}},
        {"deflate data", Head().Chunk("IDAT", {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff}).Iend().Build(), 1,
         {"deflate-data", "IDAT"}},
        {"compressed data cut", Head().Chunk("IDAT", Bytes(zlib.begin(), zlib.end() - 6)).Iend().Build(), 3,
         {"zlib-truncated", "IDAT"}},
        {"Adler-32", Head().Chunk("IDAT", badAdler).Iend().Build(), 0, {"adler32", "IDAT"}},
        {"filter type", Head().Idat(Rows(5)).Iend().Build(), 0, {"filter-type", "IDAT", -1, 0, 2}},
        {"filter type of a pass", interlaced, 0, {"filter-type", "IDAT", -1, 7, 0}},
        {"data after IEND", Cat({whole, {'x', 'y'}}), 0, {"after-iend", "IEND", static_cast<int64_t>(whole.size())}},
        {"no IEND", Head().Idat(Rows()).Build(), 0, {"missing-iend", "", static_cast<int64_t>(iend)}},
        {"cut inside a chunk", Bytes(whole.begin(), whole.begin() + iend - 2), 0, {"truncated", "IDAT", idat}},
        {"image data split", Head().Idat(Rows()).Chunk("tEXt", {'k', 0}).Idat(Rows()).Iend().Build(), 0,
         {"idat-order", "IDAT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Write(c.file);
        ProcessResult r = RunPnghost({"info", "--json", in});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
        const std::vector<Finding> found = Findings(v["damage"]);
        ASSERT_EQ(found.size(), 1u) << r.err;
        const Finding& f = found[0];
        EXPECT_EQ(f.kind, c.want.kind);
        EXPECT_EQ(f.chunk, c.want.chunk);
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
        EXPECT_TRUE(ListFolder(tmp.path) == std::vector<std::string>{"in.png"});
    }
}

TEST_F(Damage, RowsOfEveryPassAreNamedAndManyAreCounted) {
    // 40 rows with filter type 9: eight told one by one, the rest in one line.
    std::vector<Bytes> rows(40, Bytes(2, 7));
    Bytes raw = FilterRows(rows, 1, 0);
    for (size_t y = 0; y < rows.size(); ++y) raw[y * 3] = 9;
    ProcessResult r = RunPnghost({"decode", Write(PngBuilder().Ihdr(2, 40, 8, 0).Idat(raw).Iend().Build()), "-o",
                                  tmp.path + "/out.pam"});
    EXPECT_EQ(r.exitCode, 0) << "the filter decodes it as its interface defines\n" << r.err;
    EXPECT_NE(r.err.find("damaged: row 7: filter type 9, not 0 to 4\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("row 8:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("damaged: and 32 more rows with a filter type over 4\n"), std::string::npos) << r.err;
}

TEST_F(Damage, ManyDamagedChunksAreNamedAndCounted) {
    // A finding per chunk would let a file of small chunks make a finding, and a line,
    // of every 12 bytes: the first eight are told one by one, the rest in one line.
    PngBuilder crcs = Head();
    for (int k = 0; k < 40; ++k) crcs.RawChunk(0, "abCd", {}, 0);
    PngBuilder split = Head().Idat(Rows());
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
        EXPECT_EQ(r.exitCode, 0) << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
        const std::vector<Finding> found = Findings(v["damage"]);
        ASSERT_EQ(found.size(), 9u) << r.err;
        for (const Finding& f : found) EXPECT_EQ(f.kind, c.kind);
        EXPECT_GE(found[7].offset, 0);
        EXPECT_EQ(found[8].offset, -1);
        EXPECT_EQ(v["damage"][8]["message"].string, c.counted);
    }
}

TEST_F(Damage, FarTooMuchImageDataIsNotInflatedToTheEnd) {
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
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0 || name[0] == 'x') continue;
        ++files;
        ProcessResult r = RunPnghost({"info", "--json", "--strict", kSuite + "/" + name});
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
        JsonValue v;
        ASSERT_TRUE(ParseJson(r.out, &v)) << name;
        EXPECT_EQ(v["damage"].size(), 0u) << name << "\n" << r.err;
    }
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
        ASSERT_GE(v["damage"].size(), 1u) << r.err;
        EXPECT_EQ(v["damage"][0]["kind"].string, c.kind);
    }
}

}  // namespace
