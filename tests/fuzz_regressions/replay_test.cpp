// Every input the fuzzers found a fault with, replayed through the same host driver
// and invariants as the fuzz targets, so a fixed fault stays fixed in the plain and
// sanitized test builds too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fuzz_driver.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace {

// SOURCE_DIR comes from the build as a string literal, so the inputs are found whatever directory
// the test is run from.
const std::filesystem::path kDir = std::filesystem::path(SOURCE_DIR) / "fuzz" / "regressions";

// Findings reported but not fixed yet (fuzz/regressions/OPEN) wait for their fix.
std::set<std::string> OpenFindings() {
    // Each non-empty line must equal a file name exactly, since nothing is trimmed. If the list
    // can't be opened, the loop reads nothing and the set stays empty, so no input is held back.
    std::set<std::string> names;
    std::ifstream list(kDir / "OPEN");
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

std::vector<std::filesystem::path> RegressionFiles() {
    std::vector<std::filesystem::path> files;
    // directory_iterator throws on a missing directory; returning an empty list lets the test skip
    // instead.
    if (!std::filesystem::is_directory(kDir)) return files;
    const auto open = OpenFindings();
    for (const auto& e : std::filesystem::directory_iterator(kDir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && e.path().extension() != ".md" && name != "OPEN" && !open.count(name))
            files.push_back(e.path());
    }
    // Directory order is unspecified, so sorting keeps the replay order the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// No lines give "", so comparing the result with "" passes only without complaints, and a failure
// prints all of them at once.
std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(FuzzRegressions, EveryCommittedInputKeepsEveryInvariant) {
    auto files = RegressionFiles();
    if (files.empty()) GTEST_SKIP() << "no committed regressions";
    FilterApi api = StaticFilterApi();
    for (const auto& path : files) {
        Bytes input = ReadFileBytes(path.string());
        SCOPED_TRACE(path.filename().string());
        // EXPECT rather than ASSERT, so one failing mode or file doesn't hide the others.
        EXPECT_EQ(Join(RunDecodeMode(api, input.data(), input.size())), "");
        EXPECT_EQ(Join(RunLeanMode(api, input.data(), input.size())), "");
        EXPECT_EQ(Join(RunHostIoMode(api, input.data(), input.size())), "");
        EXPECT_EQ(Join(RunAllocationMode(api, input.data(), input.size())), "");
    }
}

TEST(FuzzDriver, ControlBytesComeFromTheEndOfTheInput) {
    // Three bytes are left as the file, so the last five are control bytes; 0x07 and 0x08 among
    // them come back as extra[0] and extra[1].
    const uint8_t input[] = {'P', 'N', 'G', 0xA3, 0x06, 0x07, 0x08, 0x05};
    std::vector<uint8_t> file;
    FuzzControl c = ParseFuzzInput(input, sizeof input, &file);
    EXPECT_EQ(file.size(), 3u);
    EXPECT_EQ(c.decode.rowsPerCall, 3u);
    EXPECT_EQ(c.decode.fileFlags, kFileFlagXmpProperties);
    EXPECT_TRUE(c.decode.wholeImageInflate);
    // The shift binds tighter than the or, so the expected value is 32.
    EXPECT_EQ(c.decode.saveSelector, 0u | 1u << 5);
    EXPECT_FALSE(c.decode.breakAfterSection);
    EXPECT_TRUE(c.decode.secondSection);
    EXPECT_FALSE(c.decode.secondStream);
    EXPECT_EQ(c.extra[0], 7);
    EXPECT_EQ(c.extra[1], 8);
    EXPECT_TRUE(c.faultsFromImageData);
    EXPECT_EQ(c.inflateRewind, InflateRewind::Absolute);
}

}  // namespace
