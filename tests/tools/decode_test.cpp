// pnghost decode, run as a process: pixels against libpng, output layouts, exit
// codes on crafted and broken files, several inputs into one folder.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/image_files.h"
#include "tests/support/libpng_oracle.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// Runs the pnghost decode command as a child process and judges it by exit code, stderr text and
// the output file. Expected pixels come from two sources: libpng, through DecodeWithOracle, for
// real PNG files, and a simple grey ramp, from GreyRows, for files built in memory. The fixture
// gives each test its own folder, so outputs share names only within one test. The suite folder is
// fixed at build time by a macro.
const std::string kSuite = PNGSUITE_DIR;

// Keeps the names ending in ".png"; with validOnly set, names starting with 'x' are dropped as
// well. The bare names are returned, so callers must put kSuite in front.
std::vector<std::string> SuiteFiles(bool validOnly) {
    std::vector<std::string> names;
    for (const std::string& n : ListFolder(kSuite)) {
        // The length test must come first: for a three-letter name, size() - 4 would wrap to a
        // huge position and compare would throw.
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".png") != 0) continue;
        if (validOnly && n[0] == 'x') continue;
        names.push_back(n);
    }
    return names;
}

// True for a folder as well as a file, and false whenever stat fails, whatever the reason.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class Decode : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    // Must stay declared after tmp, because members are initialised in declaration order and this
    // one reads tmp.path.
    std::string dir = tmp.path;
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = dir + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
};

// Rows of 8-bit grey, each byte its row number plus column, stored with filter 0.
Bytes GreyRows(uint32_t width, uint32_t height) {
    // The cast keeps the low eight bits, so the ramp wraps: row 255, column 3 gives 258, stored as
    // 2.
    std::vector<Bytes> rows(height, Bytes(width));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) rows[y][x] = static_cast<uint8_t>(y + x);
    // Each row comes out one byte longer than its width, for the filter byte in front. A row of 4
    // pixels takes 5 bytes, which callers rely on when they cut the data at a row boundary.
    return FilterRows(rows, 1, 0);
}

TEST_F(Decode, ValidSuiteFilesMatchTheOracle) {
    std::vector<std::string> files = SuiteFiles(true);
    // Without this floor an empty or missing folder would let the loop run zero times and the test
    // pass.
    ASSERT_GT(files.size(), 100u) << "PngSuite missing at " << kSuite;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string in = kSuite + "/" + name, out = dir + "/" + name + ".pam";
        ProcessResult r = RunPnghost({"decode", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Rgba8Image got;
        std::string error;
        ASSERT_TRUE(ReadPamFile(out, &got, &error)) << error;
        OracleImage want;
        ASSERT_TRUE(DecodeWithOracle(in, &want, &error)) << error;
        // Both dimensions are asserted before the byte loop, which takes its bound from got but
        // also indexes want.
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        size_t diff = 0;
        // Counts the differing bytes, so a failure prints one number and not two whole pixel
        // buffers.
        for (size_t i = 0; i < got.pixels.size(); ++i) diff += got.pixels[i] != want.rgba[i];
        EXPECT_EQ(diff, 0u) << "bytes differ";
    }
}

TEST_F(Decode, PngOutputKeepsPixelsInTheSmallestLayout) {
    // The expected output type depends on what the pixels need, not on the input's type. The
    // palette image is expected as RGB, grey with alpha as RGBA, and truecolour with a transparent
    // colour as RGBA.
    const struct {
        const char* name;
        int colorType;
    } cases[] = {
        {"basn0g08.png", PNG_COLOR_TYPE_GRAY},      {"basn0g01.png", PNG_COLOR_TYPE_GRAY},
        {"basn2c16.png", PNG_COLOR_TYPE_RGB},       {"basn3p04.png", PNG_COLOR_TYPE_RGB},
        {"basn6a08.png", PNG_COLOR_TYPE_RGB_ALPHA}, {"basi4a16.png", PNG_COLOR_TYPE_RGB_ALPHA},
        {"tbrn2c08.png", PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = kSuite + "/" + c.name, out = dir + "/out.png";
        ProcessResult r = RunPnghost({"decode", in, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Rgba8Image got;
        std::string error;
        // -1 is no PNG colour type, so a value that was never filled in cannot match an expected
        // one.
        int colorType = -1;
        ASSERT_TRUE(ReadPngFile(out, &got, &error, &colorType)) << error;
        EXPECT_EQ(colorType, c.colorType);
        OracleImage want;
        ASSERT_TRUE(DecodeWithOracle(in, &want, &error)) << error;
        ASSERT_EQ(got.pixels.size(), want.rgba.size());
        EXPECT_TRUE(got.pixels == want.rgba);
    }
}

TEST_F(Decode, AnImageWiderThanAMillionPixelsIsWrittenAsPng) {
    // PNG allows rows of 2^31 - 1 pixels; libpng's writer refuses more than a million
    // unless told otherwise. Read back by pnghost itself: libpng's reader has the limit too.
    const uint32_t width = 1000001;
    const std::string in = Write("wide.png", PngBuilder().Ihdr(width, 2, 8, 0).Idat(GreyRows(width, 2)).Iend().Build());
    // The image reaches PAM by two routes, directly and by way of the written PNG. Equal bytes at
    // the end show that the wide PNG lost nothing.
    const std::string png = dir + "/wide-out.png", direct = dir + "/direct.pam", again = dir + "/again.pam";
    ProcessResult r = RunPnghost({"decode", in, "-o", png});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(RunPnghost({"decode", in, "-o", direct}).exitCode, 0);
    // Needs the first run's output as its input, so it cannot move ahead of it.
    ASSERT_EQ(RunPnghost({"decode", png, "-o", again}).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(again) == ReadFileBytes(direct));
}

TEST_F(Decode, EveryFileEndsWithADocumentedCode) {
    for (const std::string& name : SuiteFiles(false)) {
        ProcessResult r = RunPnghost({"decode", kSuite + "/" + name, "-o", dir + "/any.pam"});
        // A process killed by a signal is told apart from one that returned a code, so a crash is
        // not mistaken for a refusal.
        EXPECT_EQ(r.signal, 0) << name;
        // Code 2 is left out on purpose of the accepted set: the crafted cases below get it for an
        // empty file and for bytes that are not a PNG at all, and no suite file should count as
        // either.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 3 || r.exitCode == 4)
            << name << ": " << r.exitCode << "\n"
            << r.err;
        if (r.exitCode != 0) {
            EXPECT_NE(r.err.find(name), std::string::npos) << "the message names the file";
        }
    }
}

TEST_F(Decode, CraftedFilesGiveTheirExitCodes) {
    const Bytes tenRows = GreyRows(4, 10);
    // Five rows of five bytes, filter byte included: the first 25 of 50 bytes, cut exactly between
    // rows 4 and 5.
    const Bytes fiveRows(tenRows.begin(), tenRows.begin() + 5 * 5);
    // The zlib header is well formed but the data after it is not, so inflating fails before a
    // first row exists.
    Bytes badZlib = PngBuilder().Ihdr(4, 4, 8, 0).Chunk("IDAT", {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff}).Iend().Build();
    const struct {
        const char* what;
        Bytes file;
        // Options added after the common arguments. The cap cases turn on 4 x 10 = 40 pixels: 39
        // refuses, 40 passes. "040" must pass too; read as octal it would be 32 and refuse the
        // image.
        std::vector<std::string> extra;
        // In this table 0 is a whole image, 1 a file that gives no output, 2 input that is empty
        // or no PNG, 3 an image with rows missing, and 4 a whole image from a damaged file.
        int code;
        uint32_t rows;  // rows in the output; 0: no output written
        const char* message;
    } cases[] = {
        {"whole image", PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build(), {}, 0, 10, nullptr},
        {"no signature check, but the damage told", [&] {
             Bytes b = PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build();
             // Changes 'P' to 'Q', 0x51, which is the second byte in the expected message. All ten
             // rows must still arrive.
             b[1] = 'Q';
             return b;
         }(), {}, 4, 10, "damaged: the PNG signature (bytes 0 to 7) is damaged: 89 51 4e 47"},
        {"data ends after five rows", PngBuilder().Ihdr(4, 10, 8, 0).Idat(fiveRows).Iend().Build(), {}, 3, 5,
         "5 of 10 rows"},
        {"no image data", PngBuilder().Ihdr(4, 4, 8, 0).Iend().Build(), {}, 1, 0, "no image data"},
        {"ends after IHDR", PngBuilder().Ihdr(4, 4, 8, 0).Build(), {}, 1, 0, "no image data"},
        {"first row unreadable", badZlib, {}, 1, 0, "no row could be read"},
        {"first chunk not IHDR", PngBuilder().Signature().Chunk("IDAT", Bytes(13)).Iend().Build(), {}, 1, 0,
         "open status 9"},
        {"compression method 1", PngBuilder().Ihdr(4, 4, 8, 0, 0, 1).Idat(GreyRows(4, 4)).Iend().Build(), {}, 1,
         0, "open status 14"},
        {"colour type 5", PngBuilder().Ihdr(4, 4, 8, 5).Idat(GreyRows(4, 4)).Iend().Build(), {}, 1, 0,
         "open status 9"},
        {"width 2^31", PngBuilder().Ihdr(0x80000000u, 1, 1, 0).Idat(Bytes(1)).Iend().Build(), {}, 1, 0,
         "section status 9"},
        {"over the pixel cap", PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build(),
         {"--max-pixels", "39"}, 1, 0, "over the cap"},
        {"at the pixel cap", PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build(), {"--max-pixels", "40"},
         0, 10, nullptr},
        {"a leading zero is still decimal", PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build(),
         {"--max-pixels", "040"}, 0, 10, nullptr},
        {"huge image, default cap", PngBuilder().Ihdr(65536, 65536, 8, 0).Idat(Bytes(1)).Iend().Build(), {}, 1, 0,
         "over the cap"},
        {"empty file", Bytes{}, {}, 2, 0, "the file is empty"},
        {"twelve bytes", Bytes(12, 0x41), {}, 2, 0, "not a PNG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Write("crafted.png", c.file), out = dir + "/crafted.pam";
        // The cases share one output name. A file left by the case before would make a case that
        // must write nothing look as if it had written.
        std::remove(out.c_str());
        std::vector<std::string> args = {"decode", in, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProcessResult r = RunPnghost(args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        // A clean success must also be silent, so an unexpected warning on stderr fails the case.
        if (c.code == 0 && !c.message) {
            EXPECT_EQ(r.err, "");
        }
        if (c.rows == 0) {
            EXPECT_FALSE(Exists(out));
            continue;
        }
        Rgba8Image got;
        std::string error;
        ASSERT_TRUE(ReadPamFile(out, &got, &error)) << error;
        EXPECT_EQ(got.width, 4u);
        ASSERT_EQ(got.height, c.rows);
        // Grey v must come back as v, v, v with full alpha: row 4, column 3 gives 7, 7, 7, 255. A
        // short image is held to the same values in the rows it has.
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t v = static_cast<uint8_t>(y + x);
                const uint8_t want[4] = {v, v, v, 255};
                ASSERT_TRUE(std::equal(want, want + 4, got.At(x, y))) << x << "," << y;
            }
    }
}

// However many read calls an image takes, every row comes.
TEST_F(Decode, ATallImageComesWholeAtAnyRowsPerCall) {
    const std::string in = Write("tall.png", PngBuilder().Ihdr(3, 3000, 8, 0).Idat(GreyRows(3, 3000)).Iend().Build());
    for (const char* rowsPerCall : {"1", "2", "0"}) {
        SCOPED_TRACE(rowsPerCall);
        const std::string out = dir + "/tall.pam";
        ProcessResult r = RunPnghost({"decode", in, "-o", out, "--rows-per-call", rowsPerCall});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Rgba8Image got;
        std::string error;
        ASSERT_TRUE(ReadPamFile(out, &got, &error)) << error;
        EXPECT_EQ(got.height, 3000u);
        // Checks the last pixel of the last row: 2999 + 2 = 3001, which is 185 in eight bits. A
        // row lost or repeated on the way would shift this value.
        EXPECT_EQ(got.At(2, got.height - 1)[0], static_cast<uint8_t>(got.height - 1 + 2));
    }
}

TEST_F(Decode, SeveralInputsGoIntoOneFolder) {
    // Has a header but no image data, so it fails with code 1 and leaves no output.
    const std::string bad = Write("broken.png", PngBuilder().Ihdr(4, 4, 8, 0).Iend().Build());
    const std::string folder = dir + "/out/";
    // The broken file stands between two good ones, so the output of the third shows that a
    // failure does not stop the run.
    ProcessResult r = RunPnghost({"decode", kSuite + "/basn0g08.png", bad, kSuite + "/basi6a08.png", "-o", folder,
                                  "--format", "pam"});
    EXPECT_EQ(r.exitCode, 1) << "the worst file's code: " << r.err;
    EXPECT_TRUE(Exists(folder + "basn0g08.pam"));
    EXPECT_TRUE(Exists(folder + "basi6a08.pam"));
    EXPECT_FALSE(Exists(folder + "broken.pam"));
    EXPECT_NE(r.err.find("broken.png"), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line when stderr is not a terminal";

    // Run again with a single input and no --format: the folder now exists, and the output takes
    // the input's name with .png.
    ProcessResult png = RunPnghost({"decode", kSuite + "/basn2c08.png", "-o", folder});
    EXPECT_EQ(png.exitCode, 0) << png.err;
    EXPECT_TRUE(Exists(folder + "basn2c08.png"));
}

TEST_F(Decode, BundledSampleMatchesTheOracle) {
    const std::string in = std::string(SOURCE_DIR) + "/samples/showcase.png", out = dir + "/showcase.png";
    struct stat st;
    ASSERT_EQ(stat(in.c_str(), &st), 0);
    // Keeps the sample below 100 KiB, 102400 bytes.
    EXPECT_LT(st.st_size, 100 * 1024);
    ProcessResult r = RunPnghost({"decode", in, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Rgba8Image got;
    OracleImage want;
    std::string error;
    int colorType = -1;
    ASSERT_TRUE(ReadPngFile(out, &got, &error, &colorType)) << error;
    ASSERT_TRUE(DecodeWithOracle(in, &want, &error)) << error;
    // These two lines check the sample itself, as libpng sees it: it must stay interlaced RGBA, or
    // the test would quietly cover an easier image.
    EXPECT_EQ(want.interlace, 1);
    EXPECT_EQ(want.colorType, 6);
    EXPECT_EQ(colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_TRUE(got.pixels == want.rgba);
}

}  // namespace
