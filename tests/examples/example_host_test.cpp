// examples/host.c, the host written from the header and docs/host.md alone, run as a
// process beside pnghost: the same pixels for every PngSuite file, and a
// decompressing stream that serves the interlaced read pattern without inflating
// the data over and over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
const std::string kExample = TEST_BIN_DIR "/host_example";

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    for (const std::string& n : ListFolder(kSuite))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n);
    return names;
}

// Its transparent keys take the file's depth from property 237, its palette the
// transparency entries; PngSuite has a key at every depth, the 16-bit keys that
// stay opaque among them, and files that do not decode at all.
TEST(ExampleHost, WritesThePixelsPnghostWritesForEveryPngSuiteFile) {
    const std::vector<std::string> files = SuiteFiles();
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << kSuite;
    ScopedTempDir tmp;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string in = kSuite + "/" + name, ours = tmp.path + "/example.pam", theirs = tmp.path + "/pnghost.pam";
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        const ProcessResult example = RunProcess(kExample, {in, ours});
        const ProcessResult pnghost = RunPnghost({"decode", in, "-o", theirs});
        ASSERT_EQ(example.exitCode, pnghost.exitCode) << example.err << pnghost.err;
        const bool written = Exists(theirs);  // not for a file that does not decode
        ASSERT_EQ(Exists(ours), written);
        if (written) {
            EXPECT_TRUE(ReadFileBytes(ours) == ReadFileBytes(theirs)) << "the PAM files differ";
        }
    }
}

// The seven passes are read side by side, each strip from where its pass's last one
// ended: the stream inflates each byte about once and a half, where restarting at
// byte 0 on every step back inflates the sample's data over five times.
TEST(ExampleHost, InflatesAnInterlacedImageAboutOnce) {
    const ProcessResult r = RunProcess(kExample, {"--stats", SOURCE_DIR "/samples/showcase.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    const std::regex image(R"(inflate \(image data\): \d+ reads of (\d+) bytes.* (\d+) back .*; (\d+) bytes inflated)");
    ASSERT_TRUE(std::regex_search(r.err, m, image)) << r.err;
    const double delivered = std::stod(m[1]), back = std::stod(m[2]), inflated = std::stod(m[3]);
    EXPECT_GT(back, 0) << "the sample is read with steps back";
    EXPECT_LE(inflated, 1.6 * delivered) << r.err;
}

}  // namespace
