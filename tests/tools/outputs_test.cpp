// pnghost decode never loses a file: clashing output names and outputs onto inputs
// are refused before anything is written, a failed file leaves nothing at its
// target, standard output carries the file's bytes, and any number of jobs writes
// the bytes one job writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// Runs pnghost as a child process through RunPnghost and judges it from outside, by exit code,
// standard error and what files and folders hold afterwards. The fixture gives each test its own
// temporary folder, and comparing a whole folder listing also catches a temporary file left
// behind. Where an existing file could be harmed, a test plants one first and compares its bytes
// after the run. FileSizeLimit changes limits of the test process itself, which the child
// inherits, so it is kept to the narrowest scope.
const std::string kSuite = PNGSUITE_DIR;

// lstat does not follow a symbolic link, so a link whose target is missing still counts as
// something that exists.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Outputs : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    // Taken from tmp, so tmp has to stay declared above it: members are initialised in the order
    // of their declaration.
    std::string dir = tmp.path;
    // Puts a suite image below the test's folder and returns its full path. Just the last folder
    // of the path is made: "16/x.png" makes dir/16, while for "in.png" mkdir is given dir itself,
    // fails because it exists, and the result is not looked at.
    std::string Copy(const std::string& suiteName, const std::string& to) {
        const std::string path = dir + "/" + to;
        const size_t slash = path.rfind('/');
        mkdir(path.substr(0, slash).c_str(), 0755);
        WriteFileBytes(path, ReadFileBytes(kSuite + "/" + suiteName));
        return path;
    }
};

TEST_F(Outputs, NameClashIsRefusedBeforeAnythingIsWritten) {
    // Icons of one name in folders by size: each would become out/x.png.
    const std::string a = Copy("basn0g08.png", "16/x.png"), b = Copy("basn2c08.png", "22/x.png");
    const std::string c = Copy("basn6a08.png", "32/X.png"), d = Copy("basn3p04.png", "32/other.png");
    const std::string out = dir + "/out/";
    // d stands between a and b here, so the expected "a b" in the message shows that clashing
    // inputs are gathered by output name even when they are not neighbours on the command line.
    ProcessResult r = RunPnghost({"decode", a, d, b, c, "-o", out});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(out + "x.png <- " + a + " " + b), std::string::npos) << "names the output and its inputs\n"
                                                                             << r.err;
    EXPECT_EQ(r.err.find("other"), std::string::npos) << "only clashing names are listed\n" << r.err;
    EXPECT_FALSE(Exists(out)) << "not even the folder is made";

    // The same pair again with the folder already there and another format: the refusal depends
    // neither on having to make the folder nor on the .png ending.
    mkdir(out.c_str(), 0755);
    r = RunPnghost({"decode", a, b, "-o", out, "--format", "pam"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(ListFolder(out).empty());
}

// Each case reaches the file `in` by another route. Comparing path strings would catch the plain
// name but miss the "..", and a hard link cannot be found even by resolving paths: it is a second
// name of the same inode, so the files' identity has to be compared.
TEST_F(Outputs, AnOutputOntoAnInputIsRefused) {
    const std::string in = Copy("basn0g08.png", "in.png");
    const Bytes before = ReadFileBytes(in);
    // The folder must exist for "sub/../in.png" to lead to the input, because the system walks
    // through sub before it goes back up.
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(link(in.c_str(), (dir + "/linked.png").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (dir + "/symlink.png").c_str()), 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"the same name", {"decode", in, "-o", in}},
        {"another spelling", {"decode", in, "-o", dir + "/sub/../in.png"}},
        {"a hard link", {"decode", in, "-o", dir + "/linked.png"}},
        {"a symbolic link", {"decode", in, "-o", dir + "/symlink.png"}},
        {"its own folder", {"decode", in, "-o", dir + "/"}},
        {"its own folder, second of two", {"decode", kSuite + "/basn2c08.png", in, "-o", dir}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = RunPnghost(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("the output is one of the inputs"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFileBytes(in) == before) << "the input is unchanged";
    }
    // In the last case basn2c08.png comes first and its own output hits no input. That it is
    // missing shows every output is checked before the first one is written.
    EXPECT_FALSE(Exists(dir + "/basn2c08.png")) << "a refused run writes no file at all";
}

// The name "two" does not exist and has no slash at its end, so it is not taken for a folder to be
// made. An existing folder needs no slash, as the runs with two inputs in the tests around this
// one show.
TEST_F(Outputs, SeveralInputsNeedAFolder) {
    const std::string a = kSuite + "/basn0g08.png", b = kSuite + "/basn2c08.png";
    const struct {
        const char* what;
        std::string output;
        const char* message;
    } cases[] = {
        {"a file name", dir + "/two.png", "several inputs need a folder"},
        {"a missing name without a slash", dir + "/two", "several inputs need a folder"},
        {"standard output", "-", "-o - takes one input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = RunPnghost({"decode", a, b, "-o", c.output});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Matters most for "-o -", where image bytes could already have gone out before the
        // refusal.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(ListFolder(dir).empty()) << "nothing written, no folder made";
}

TEST_F(Outputs, AFailedDecodeLeavesNothingAtTheTarget) {
    // IHDR and no image data: the filter delivers no row.
    const std::string bad = dir + "/in/bad.png";
    // The input gets a folder of its own, so that a listing of out shows nothing but what pnghost
    // put there.
    mkdir((dir + "/in").c_str(), 0755);
    WriteFileBytes(bad, PngBuilder().Ihdr(4, 4, 8, 0).Iend().Build());
    const std::string out = dir + "/out";
    mkdir(out.c_str(), 0755);

    ProcessResult r = RunPnghost({"decode", bad, "-o", out + "/bad.png"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(ListFolder(out).empty()) << "no file and no temporary file";

    // An earlier output of that name is left as it was, not cut short.
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFileBytes(out + "/bad.png", earlier);
    // The bad file comes first, and the good one after it is still decoded: one failure does not
    // stop the batch, but it does set the exit code to 1.
    r = RunPnghost({"decode", bad, kSuite + "/basn0g08.png", "-o", out});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(ReadFileBytes(out + "/bad.png") == earlier);
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"bad.png", "basn0g08.png"}));
}

// Files pnghost writes may grow to `bytes` at most; writes past that fail (EFBIG)
// instead of ending the process.
struct FileSizeLimit {
    // The limit and the signal's handling belong to the whole test process, so both old values are
    // kept for the destructor to put back; otherwise later tests would run under them too.
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Set before the limit is lowered, so there is no moment when a write could raise a deadly
        // signal. It has to be SIG_IGN: exec resets a handler function to the default but leaves
        // an ignored signal ignored.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);  // inherited by the child
        rlimit limit = saved;
        // Only the soft limit goes down. A process without privileges cannot raise a lowered hard
        // limit again, and the destructor could then not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The reverse of the constructor's order: the limit is lifted while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

TEST_F(Outputs, AWriteThatFailsLeavesTheEarlierFile) {
    const std::string out = dir + "/out";
    mkdir(out.c_str(), 0755);
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFileBytes(out + "/basn0g08.pam", earlier);
    ProcessResult r;
    {
        // 32 x 32 pixels at 4 bytes each are 4096 bytes, so the write passes 1000 partway. The
        // block ends the limit before the checks below, which may print much more.
        FileSizeLimit limit(1000);  // the image takes 4 KiB; the message far less
        r = RunPnghost({"decode", kSuite + "/basn0g08.png", "-o", out + "/basn0g08.pam"});
    }
    // An output that cannot be written gives 2, unlike an image that cannot be decoded, which
    // gives 1 in the test above.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write " + out + "/basn0g08.pam"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFileBytes(out + "/basn0g08.pam") == earlier) << "not cut short, not removed";
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"basn0g08.pam"})) << "no temporary file left";
}

TEST_F(Outputs, MissingFoldersOnTheWayAreMade) {
    // Neither out nor 32x32 exists, so two levels have to be made; the slash at the end marks the
    // name as a folder.
    const std::string out = dir + "/out/32x32/";
    ProcessResult r = RunPnghost({"decode", kSuite + "/basn0g08.png", kSuite + "/basn2c08.png", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"basn0g08.png", "basn2c08.png"}));
    // A file where a folder should be is reported, not overwritten.
    WriteFileBytes(dir + "/plain", {'x'});
    r = RunPnghost({"decode", kSuite + "/basn0g08.png", "-o", dir + "/plain/sub/"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFileBytes(dir + "/plain") == Bytes{'x'});
}

TEST_F(Outputs, AnOutputOfTheLongestNameIsWritten) {
    // 255 bytes, the most a name may have: its temporary file needs a name too.
    const std::string name = std::string(251, 'n') + ".pam";
    // 251 + 4 = 255 bytes. A temporary name made by adding anything to the full name would be too
    // long for the file system, so it has to be built from a shortened one.
    ProcessResult r = RunPnghost({"decode", kSuite + "/basn0g08.png", "-o", dir + "/" + name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListFolder(dir), std::vector<std::string>{name}) << "no temporary file left";
}

TEST_F(Outputs, StandardOutputCarriesTheFileBytes) {
    const std::string in = kSuite + "/basi6a08.png";
    const struct {
        const char* what;
        std::vector<std::string> toStdout;
        std::string file;
    } cases[] = {
        {"PAM by default", {"-o", "-"}, dir + "/x.pam"},
        {"PNG when asked", {"--format", "png", "-o", "-"}, dir + "/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"decode", in};
        args.insert(args.end(), c.toStdout.begin(), c.toStdout.end());
        ProcessResult piped = RunPnghost(args);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        // No --format here: the ending of the file name picks the format, and the piped run must
        // match it byte for byte.
        ProcessResult file = RunPnghost({"decode", in, "-o", c.file});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const Bytes want = ReadFileBytes(c.file);
        // Two empty results would compare equal, so emptiness is ruled out first.
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == want);
    }
}

TEST_F(Outputs, JobsWriteTheBytesOfOneJob) {
    std::vector<std::string> inputs;
    for (const std::string& name : ListFolder(kSuite))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) inputs.push_back(kSuite + "/" + name);
    // Guards against a wrong or half-empty suite folder, with which the comparisons below would
    // prove little.
    ASSERT_GT(inputs.size(), 150u);
    ProcessResult runs[2];
    const char* jobs[2] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args = {"decode", "-j", jobs[k], "-o", dir + "/j" + jobs[k] + "/"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        runs[k] = RunPnghost(args);
    }
    EXPECT_EQ(runs[0].exitCode, 1) << "the suite's broken files are not decoded";
    EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
    // The runs write to j1/ and j4/, so equal text also means that the messages hold neither the
    // output folder nor traces of which job ended first.
    EXPECT_EQ(runs[1].err, runs[0].err) << "the same messages, in input order";
    EXPECT_NE(runs[0].err.find("pnghost: "), std::string::npos);
    // The last "pnghost: " starts the summary, as the messages about single files come before it.
    const std::string summary = runs[0].err.substr(runs[0].err.rfind("pnghost: "));
    EXPECT_NE(summary.find(" decoded, "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" failed"), std::string::npos) << summary;

    const std::vector<std::string> one = ListFolder(dir + "/j1"), four = ListFolder(dir + "/j4");
    EXPECT_GT(one.size(), 150u);
    // Stops the test on a difference, since the loop below reads every name of `one` from both
    // folders.
    ASSERT_EQ(four, one);
    for (const std::string& name : one)
        EXPECT_TRUE(ReadFileBytes(dir + "/j4/" + name) == ReadFileBytes(dir + "/j1/" + name)) << name;
}

// A replaced file keeps its mode; a symbolic link is written through: its target
// is replaced and the link stays.
TEST_F(Outputs, AReplacedFileKeepsItsModeAndALinkStays) {
    const std::string in = kSuite + "/basn0g08.png";
    const std::string file = dir + "/kept.pam";
    WriteFileBytes(file, {'o', 'l', 'd'});
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
    // did not take over the old mode would show.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ProcessResult r = RunPnghost({"decode", in, "-o", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The old content is 3 bytes long; a larger file shows that it really was replaced.
    EXPECT_GT(st.st_size, 3);

    mkdir((dir + "/real").c_str(), 0755);
    const std::string target = dir + "/real/target.pam";
    WriteFileBytes(target, {'o', 'l', 'd'});
    const struct {
        const char* what;
        std::string link;
        std::string to;  // as the link holds it
    } cases[] = {
        {"an absolute link", dir + "/abs.pam", target},
        {"a relative link", dir + "/rel.pam", "real/target.pam"},
        {"a link to a link", dir + "/twice.pam", "rel.pam"},
        {"a link to no file yet", dir + "/new.pam", "real/new.pam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order of the cases counts: twice.pam points to rel.pam, which the case before it
        // made. Relative targets are resolved from the link's folder, so "real/new.pam" means
        // dir/real/new.pam whatever the working directory is.
        ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0);
        r = RunPnghost({"decode", in, "-o", c.link});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // lstat looks at the link itself; stat would follow it and report the image file behind
        // it.
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        EXPECT_TRUE(ReadFileBytes(c.link) == ReadFileBytes(file)) << "its target holds the image";
    }
    EXPECT_EQ(ListFolder(dir + "/real"), (std::vector<std::string>{"new.pam", "target.pam"})) << "no temporary file";
}

}  // namespace
