// The command line: usage errors, I/O errors and filter-info, run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;

TEST(PnghostCli, UsageAndIoErrorsExitTwo) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path;
    const std::string good = kSuite + "/basn0g08.png";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {"explode", good}, "unknown command"},
        {"unknown option", {"info", "--frobnicate", good}, "unknown option"},
        {"decode without output", {"decode", good}, "-o"},
        {"info without input", {"info"}, "input"},
        {"bad number", {"info", "--rows-per-call", "-3", good}, "--rows-per-call"},
        {"bad number suffix", {"info", "--max-pixels", "12x", good}, "--max-pixels"},
        {"bad xmp mode", {"info", "--xmp", "cooked", good}, "--xmp"},
        {"option without value", {"info", good, "--filter"}, "needs a value"},
        {"output name", {"decode", good, "-o", dir + "/out.bmp"}, ".png or .pam"},
        {"missing input", {"decode", dir + "/absent.png", "-o", dir + "/out.png"}, "cannot open"},
        {"unwritable output", {"decode", good, "-o", dir + "/no/such/folder/out.png"}, "cannot write"},
        {"filter not found", {"info", good, "--filter", dir + "/libnothing.so"}, "cannot load the filter"},
    };
    for (const Case& c : cases) {
        ProcessResult r = RunPnghost(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    struct stat st;
    EXPECT_NE(stat((dir + "/out.bmp").c_str(), &st), 0) << "no output for a refused command";
}

TEST(PnghostCli, HelpGoesToStdout) {
    ProcessResult r = RunPnghost({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: pnghost"), std::string::npos);
}

TEST(PnghostCli, FilterInfoPrintsTheAnswers) {
    ProcessResult r = RunPnghost({"filter-info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line : {"info 1: 48", "info 7: 1574", "info 12: 0x12345678", "info 13: 0x00000000"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("info 8: \""), std::string::npos);
}

TEST(PnghostCli, ExplicitFilterPathIsUsed) {
    ProcessResult r = RunPnghost({"filter-info", "--filter", std::string(TEST_BIN_DIR) + "/libpngfilter.so"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
