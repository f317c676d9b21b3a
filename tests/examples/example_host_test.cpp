// examples/host.c, the host written from the header and docs/host.md alone, run as a
// process beside pnghost: the same pixels for every PngSuite file and golden input,
// and a decompressing stream that serves the interlaced read pattern without
// inflating the data over and over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
const std::string kGolden = SOURCE_DIR "/tests/data/golden/inputs";
const std::string kExample = TEST_BIN_DIR "/host_example";

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every PngSuite file (broken ones too), then the golden inputs.
std::vector<std::string> InputFiles() {
    std::vector<std::string> paths;
    for (const std::string& n : ListFolder(kSuite))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) paths.push_back(kSuite + "/" + n);
    for (const std::string& n : ListFolder(kGolden)) paths.push_back(kGolden + "/" + n);
    return paths;
}

// The example's exit code and PAM file against pnghost decode's, for one input.
void ExpectWhatPnghostWrites(const std::string& in, const std::string& dir) {
    SCOPED_TRACE(in);
    const std::string ours = dir + "/example.pam", theirs = dir + "/pnghost.pam";
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    const ProcessResult example = RunProcess(kExample, {in, ours});
    const ProcessResult pnghost = RunPnghost({"decode", in, "-o", theirs});
    // pnghost's 4 is a file that decoded with damage found, which the example does not
    // look for: there it decoded whole (0) or ended early (3).
    if (pnghost.exitCode == 4)
        ASSERT_TRUE(example.exitCode == 0 || example.exitCode == 3) << example.exitCode << example.err;
    else
        ASSERT_EQ(example.exitCode, pnghost.exitCode) << example.err << pnghost.err;
    const bool written = Exists(theirs);  // not for a file that does not decode
    ASSERT_EQ(Exists(ours), written);
    if (written) {
        EXPECT_TRUE(ReadFileBytes(ours) == ReadFileBytes(theirs)) << "the PAM files differ";
    }
}

// Its transparent keys take the file's depth from property 237, its palette the
// transparency entries; PngSuite has keys at most depths, the 16-bit keys that stay
// opaque among them, and files that do not decode at all; the golden inputs add
// images that end early, which both write with the rows that came.
TEST(ExampleHost, WritesThePixelsPnghostWrites) {
    const std::vector<std::string> files = InputFiles();
    ASSERT_GT(files.size(), 200u) << "PngSuite or the golden inputs missing";
    ScopedTempDir tmp;
    for (const std::string& in : files) ExpectWhatPnghostWrites(in, tmp.path);
}

// Grey keys at the depths PngSuite leaves out: 2-bit samples arrive x 5, so must the
// key; 1-bit ones as they are; a key beyond the depth matches nothing.
TEST(ExampleHost, AppliesGreyKeysAtTheFilesDepth) {
    struct Case {
        uint8_t depth;
        uint16_t key;
    };
    const Case cases[] = {{2, 1}, {2, 3}, {1, 1}, {4, 20}};
    ScopedTempDir tmp;
    for (const Case& c : cases) {
        // Two rows of every sample value, packed.
        const uint32_t values = 1u << c.depth, width = 8;
        std::vector<Bytes> rows(2, Bytes((width * c.depth + 7) / 8));
        for (uint32_t x = 0; x < width; ++x)
            rows[0][x * c.depth / 8] |= static_cast<uint8_t>((x % values) << (8 - c.depth - x * c.depth % 8));
        rows[1] = rows[0];
        const std::string path = tmp.path + "/key-" + std::to_string(c.depth) + "-" + std::to_string(c.key) + ".png";
        WriteFileBytes(path, PngBuilder()
                                 .Signature()
                                 .Ihdr(width, 2, c.depth, 0)
                                 .Chunk("tRNS", {static_cast<uint8_t>(c.key >> 8), static_cast<uint8_t>(c.key)})
                                 .Idat(FilterRows(rows, 1, 0))
                                 .Iend()
                                 .Build());
        ExpectWhatPnghostWrites(path, tmp.path);
    }
}

// The seven passes are read side by side, each strip from where its pass's last one
// ended: the stream inflates each byte about once and a half, where restarting at
// byte 0 on every step back inflates the sample's data over five times.
TEST(ExampleHost, InflatesAnInterlacedImageAboutOnce) {
    const ProcessResult r = RunProcess(kExample, {"--stats", SOURCE_DIR "/samples/showcase.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t line = r.err.find("inflate (image data): ");
    ASSERT_NE(line, std::string::npos) << r.err;
    double reads, delivered, most, tells, seeks, inPlace, forward, back, backBytes, backMost, inflated;
    ASSERT_EQ(std::sscanf(r.err.c_str() + line,
                          "inflate (image data): %lf reads of %lf bytes (most %lf), %lf tells, %lf seeks: %lf in place, "
                          "%lf forward, %lf back (%lf bytes, most %lf); %lf bytes inflated",
                          &reads, &delivered, &most, &tells, &seeks, &inPlace, &forward, &back, &backBytes, &backMost,
                          &inflated),
              11)
        << r.err;
    EXPECT_GT(back, 0) << "the sample is read with steps back";
    EXPECT_LE(inflated, 1.6 * delivered) << r.err;
}

}  // namespace
