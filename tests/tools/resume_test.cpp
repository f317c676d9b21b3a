// --resume-check: the second reading of a middle read call, from its saved record,
// must deliver the same rows.
#include <gtest/gtest.h>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;

JsonValue InfoJson(const std::vector<std::string>& args, int* exitCode) {
    std::vector<std::string> all = {"info", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessResult r = RunPnghost(all);
    *exitCode = r.exitCode;
    JsonValue v;
    EXPECT_TRUE(ParseJson(r.out, &v)) << r.out << r.err;
    return v;
}

TEST(ResumeCheck, MiddleCallRepeatsItsRows) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path;
    // Non-interlaced, every filter type, so the restored previous row matters.
    std::vector<Bytes> rows(40, Bytes(12));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < 12; ++x) rows[y][x] = static_cast<uint8_t>(y * 7 + x * x);
    Bytes raw;
    for (uint8_t type = 0; type < 5; ++type) {
        std::vector<Bytes> part(rows.begin() + type * 8, rows.begin() + type * 8 + 8);
        Bytes f = FilterRows(part, 3, type);
        raw.insert(raw.end(), f.begin(), f.end());
    }
    const std::string crafted = dir + "/filters.png";
    WriteFileBytes(crafted, PngBuilder().Ihdr(4, 40, 8, 2).Idat(raw).Iend().Build());

    const struct {
        std::string file;
        const char* rowsPerCall;
        uint32_t call;  // the middle of the calls that delivered rows
    } cases[] = {
        {kSuite + "/basi0g01.png", "3", 5},  {kSuite + "/basi2c16.png", "1", 16}, {kSuite + "/basi3p02.png", "7", 2},
        {kSuite + "/basi4a08.png", "5", 3},  {kSuite + "/basi6a16.png", "2", 8},  {kSuite + "/basi0g16.png", "20", 1},
        {kSuite + "/s09i3p02.png", "1", 4},  {std::string(SOURCE_DIR) + "/samples/showcase.png", "4", 24},
        {crafted, "3", 7},                   {crafted, "1", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " rows per call " + c.rowsPerCall);
        int code = -1;
        JsonValue v = InfoJson({c.file, "--resume-check", "--rows-per-call", c.rowsPerCall}, &code);
        EXPECT_EQ(code, 0) << v["message"].string;
        const JsonValue& rc = v["resumeCheck"];
        ASSERT_FALSE(rc.IsNull());
        EXPECT_TRUE(rc["matched"].boolean);
        EXPECT_EQ(rc["call"].U64(), c.call);
        EXPECT_GT(rc["rowsFirst"].U64(), 0u);
        EXPECT_EQ(rc["rowsSecond"].U64(), rc["rowsFirst"].U64());
        EXPECT_EQ(v["rows"]["delivered"].U64(), v["header"]["height"].U64());
    }
}

// Restarting from the record saved before the first call, after reading to the end:
// VwStreamSeek moves the file stream under the image data stream, which must not
// care where that stream stands.
TEST(ResumeCheck, RestartFromTheFirstCall) {
    for (const char* name : {"basn0g08.png", "basi0g16.png", "basi6a08.png", "s01n3p01.png"}) {
        SCOPED_TRACE(name);
        int code = -1;
        JsonValue v = InfoJson({kSuite + "/" + name, "--resume-check"}, &code);
        EXPECT_EQ(code, 0) << v["message"].string;
        EXPECT_EQ(v["resumeCheck"]["call"].U64(), 0u);
        EXPECT_TRUE(v["resumeCheck"]["matched"].boolean);
    }
}

TEST(ResumeCheck, ShortImageResumesWithinTheRowsThatCame) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path;
    std::vector<Bytes> rows(10, Bytes(4, 9));
    Bytes raw = FilterRows(rows, 1, 2);
    raw.resize(6 * 5);
    const std::string in = dir + "/short.png";
    WriteFileBytes(in, PngBuilder().Ihdr(4, 10, 8, 0).Idat(raw).Iend().Build());
    int code = -1;
    JsonValue v = InfoJson({in, "--resume-check", "--rows-per-call", "2"}, &code);
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(v["resumeCheck"]["matched"].boolean);
    EXPECT_EQ(v["rows"]["delivered"].U64(), 6u);
}

}  // namespace
