// The command line: usage errors, I/O errors and filter-info, run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// Runs the pnghost binary as a child process through RunPnghost and judges it by its exit code,
// stdout and stderr. Refused command lines and files that cannot be opened or written must give
// exit code 2 and a telling phrase on stderr, while successful commands give 0. Inputs are read
// from the suite folder, and what a test writes goes into its own ScopedTempDir. The tests share
// no mutable state except the process's working directory, which the option-form test changes and
// puts back before it checks a result.
const std::string kSuite = PNGSUITE_DIR;

// Each row is one complete command line. The message is matched as a substring of stderr, so the
// text around it may change, but the phrase that points to the mistake may not.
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
        {"negative number after a blank", {"info", "--max-pixels", " -1", good}, "--max-pixels"},
        {"hexadecimal number", {"decode", good, "-j", "0x8", "-o", dir + "/out.png"}, "-j takes"},
        {"bad xmp mode", {"info", "--xmp", "cooked", good}, "--xmp"},
        {"option without value", {"info", good, "--filter"}, "needs a value"},
        {"output name", {"decode", good, "-o", dir + "/out.bmp"}, ".png or .pam"},
        {"missing input", {"decode", dir + "/absent.png", "-o", dir + "/out.png"}, "cannot open"},
        {"unwritable output", {"decode", good, "-o", dir + "/no/such/folder/out.png"}, "cannot write"},
        {"filter not found", {"info", good, "--filter", dir + "/libnothing.so"}, "cannot load the filter"},
        {"-o given to info", {"info", good, "-o", dir + "/out.png"}, "-o is for decode"},
        {"-o given to trace", {"trace", "--output=" + dir + "/out.png", good}, "-o is for decode"},
        {"value given to a flag", {"info", "--json=yes", good}, "takes no value"},
        {"no jobs", {"decode", good, "-j", "0", "-o", dir + "/out.png"}, "-j takes"},
    };
    // EXPECT instead of ASSERT lets the remaining rows run after one fails, and c.what tells which
    // row it was.
    for (const Case& c : cases) {
        ProcessResult r = RunPnghost(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    // stat returns 0 for a file that exists, so a nonzero result shows that the refused .bmp name
    // left no file behind.
    struct stat st;
    EXPECT_NE(stat((dir + "/out.bmp").c_str(), &st), 0) << "no output for a refused command";
}

// Every spelling of an option and of the end of options gives the same output.
TEST(PnghostCli, ConventionalOptionForms) {
    ScopedTempDir tmp;
    // The leading dash matters only in the last case, where the bare name would read as an option
    // without "--" before it. The other cases put the folder in front of it.
    const std::string in = tmp.path + "/-dash.png";
    WriteFileBytes(in, ReadFileBytes(kSuite + "/basn2c08.png"));
    const std::string out = tmp.path + "/out.pam";
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"-o F", {"decode", in, "-o", out}},
        {"--output F", {"decode", "--output", out, in}},
        {"--output=F", {"decode", "--output=" + out, in}},
        {"-oF", {"decode", "-o" + out, in}},
        {"-j1 and --jobs=1", {"decode", "-j1", "--jobs=1", in, "-o", out}},
        {"-- then a name that starts with a dash", {"decode", "-o", out, "--", "-dash.png"}},
    };
    // Holds the output of the first case, which each later case must match byte for byte.
    Bytes first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases write to the same path. Without the removal, a run that wrote nothing would be
        // compared with the previous case's file and pass.
        std::remove(out.c_str());
        // The name after "--" is relative to the input's folder, where pnghost then runs.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(tmp.path.c_str()), 0);
        ProcessResult r = RunPnghost(c.args);
        // Restored before the exit code is asserted: a failing ASSERT returns from the test at
        // once and would leave later tests of this process in the temporary folder.
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Bytes got = ReadFileBytes(out);
        ASSERT_FALSE(got.empty());
        if (first.empty()) first = got;
        EXPECT_TRUE(got == first);
    }
}

TEST(PnghostCli, DashDashEndsTheOptions) {
    ProcessResult r = RunPnghost({"info", "--", "--json"});
    EXPECT_EQ(r.exitCode, 2);
    // The failed open is what gives exit code 2, so no file called --json may exist in the working
    // directory.
    EXPECT_NE(r.err.find("--json: cannot open"), std::string::npos) << "--json is a file name here\n" << r.err;
    EXPECT_EQ(r.out.find('{'), std::string::npos);
}

TEST(PnghostCli, VersionIsTheProjectVersion) {
    ProcessResult r = RunPnghost({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix is 8
    // characters long: "pnghost 1.2.3\n" leaves "1.2.3\n", with two dots.
    ASSERT_EQ(r.out.rfind("pnghost ", 0), 0u) << r.out;
    const std::string version = r.out.substr(8);
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_EQ(version.back(), '\n');
    ProcessResult extra = RunPnghost({"--version", "extra"});
    EXPECT_EQ(extra.exitCode, 2) << "--version takes no other word";
    EXPECT_NE(extra.err.find("try 'pnghost --help'"), std::string::npos) << extra.err;
    EXPECT_EQ(RunPnghost({"decode", "--version", "x.png"}).exitCode, 2);
}

TEST(PnghostCli, HelpGoesToStdout) {
    ProcessResult r = RunPnghost({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: pnghost"), std::string::npos);
}

TEST(PnghostCli, FilterInfoPrintsTheAnswers) {
    ProcessResult r = RunPnghost({"filter-info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only these answers are compared in full. For info 8 the test asks just for an opening quote,
    // so its text is free to change.
    for (const char* line : {"info 1: 48", "info 7: 1574", "info 12: 0x12345678", "info 13: 0x00000000"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("info 8: \""), std::string::npos);
}

TEST(PnghostCli, ExplicitFilterPathIsUsed) {
    // The counterpart of the "filter not found" row above: the same option with a library that
    // does load.
    ProcessResult r = RunPnghost({"filter-info", "--filter", std::string(TEST_BIN_DIR) + "/libpngfilter.so"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
