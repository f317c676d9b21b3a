// pnghost's standard streams as a process: usage errors in one line, every write to
// standard output checked, standard input as an input, the progress line on a
// terminal, and what a signal leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/tools/child.h"

namespace {

// Runs pnghost with chosen standard streams and checks its exit code and what it wrote to them.
// Simple runs use RunPnghost; a full device, a broken pipe, piped input, a terminal or a signal is
// described in a ChildSetup and run by RunChild. OnTerminal adds a thread that drains a
// pseudo-terminal while the child runs. The signal test instead passes a callback that watches the
// output folder through HasTemporary and signals the child at the right moment.
const std::string kSuite = PNGSUITE_DIR;

TEST(Usage, OneLineNamesTheProblem) {
    const std::string good = kSuite + "/basn0g08.png";
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"decode", "--json", good, "-o", "x.pam"}, "decode does not take --json"},
        {{"info", "--bytes", "3", good}, "info does not take --bytes"},
        {{"trace", "--json", good}, "trace does not take --json"},
        {{"filter-info", "-j", "2"}, "filter-info does not take -j"},
        {{"info", "-q", good}, "info does not take -q"},
        {{"decode", good, "-o", "a.png", "-o", "b.png"}, "-o is given twice"},
        {{"info", "-", "-"}, "- (standard input) is given twice"},
        {{"decode", "-", good, "-o", "out/"}, "- (standard input) has no name"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        ProcessResult r = RunPnghost(c.args);
        EXPECT_EQ(r.exitCode, 2);
        // rfind with position 0 can match only at the start, so the problem has to come directly
        // after "pnghost: ".
        EXPECT_EQ(r.err.rfind("pnghost: " + std::string(c.problem), 0), 0u) << r.err;
        // A single newline, together with the hint below that ends in one, means that problem and
        // hint share one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("try 'pnghost --help'\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ProcessResult help = RunPnghost({"--help"});
    EXPECT_NE(help.out.find("-h, --help"), std::string::npos) << help.out;
}

TEST(StandardOutput, AFailedWriteIsExitTwo) {
    const std::string good = kSuite + "/basn0g08.png";
    const std::vector<std::string> commands[] = {
        {"info", good}, {"info", "--json", good}, {"trace", good}, {"filter-info"}, {"--version"}, {"--help"},
        {"decode", good, "-o", "-"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        ChildSetup c;
        c.args = args;
        // Each write to /dev/full fails with ENOSPC. Short output such as that of --version may
        // sit in a buffer until the end, so the failure may show only at the last flush, and that
        // must still reach the exit code.
        c.stdoutPath = "/dev/full";
        ProcessResult r = RunChild(c);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const size_t at = r.err.find("cannot write to standard output: No space left on device");
        EXPECT_NE(at, std::string::npos) << r.err;
        // The search starts one past the first hit, so a second report of the same failure would
        // be found.
        EXPECT_EQ(r.err.find("cannot write to standard output", at + 1), std::string::npos) << "one line\n" << r.err;
    }
    // A reader that went away, with SIGPIPE ignored: the write fails, and that counts.
    ChildSetup c;
    c.args = {"trace", kSuite + "/basi6a08.png"};
    // Without this the signal would end the process, with 141 as in the signal test below, before
    // the write could return an error to report.
    c.ignoreSigpipe = true;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With the only read end closed before the child starts, its first write already fails with
    // EPIPE; there is no race with a reader that leaves later.
    close(p[0]);
    // Names a descriptor of this process that the child inherits, so p[1] is closed only after
    // RunChild returns.
    c.stdoutPath = "/dev/fd/" + std::to_string(p[1]);
    ProcessResult r = RunChild(c);
    close(p[1]);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output: Broken pipe"), std::string::npos) << r.err;
}

TEST(StandardInput, DashReadsAPipe) {
    ScopedTempDir tmp;
    const std::string in = kSuite + "/basi6a08.png";
    const Bytes file = ReadFileBytes(in);
    const std::string bytes(file.begin(), file.end());
    // Decoding the named file gives the reference: reading the same bytes from a pipe must not
    // change the output.
    ProcessResult want = RunPnghost({"decode", in, "-o", "-"});
    ASSERT_EQ(want.exitCode, 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string outFile;
    } cases[] = {
        {"to standard output", {"decode", "-", "-o", "-"}, ""},
        {"to a file", {"decode", "-", "-o", tmp.path + "/x.pam"}, tmp.path + "/x.pam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSetup s;
        s.args = c.args;
        // Holds a pointer, not a copy, so `bytes` has to outlive the run.
        s.stdinBytes = &bytes;
        ProcessResult r = RunChild(s);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An empty outFile marks the case whose image comes back on standard output.
        EXPECT_TRUE((c.outFile.empty() ? r.out : SlurpFile(c.outFile)) == want.out);
    }
    ChildSetup info;
    info.args = {"info", "--json", "-"};
    info.stdinBytes = &bytes;
    ProcessResult r = RunChild(info);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    JsonValue v;
    ASSERT_TRUE(ParseJson(r.out, &v)) << r.out;
    EXPECT_EQ(v["file"].string, "-");
    EXPECT_EQ(v["rows"]["delivered"].U64(), 32u);

    // Read into memory up to the bound the pixel cap gives: with a cap of 0 pixels,
    // 64 MiB and a few bytes.
    const std::string big = tmp.path + "/big";
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        // truncate lengthens the file with a hole. 65 << 20 is 68157440 bytes, more than the bound
        // of 67108869, which is 64 MiB (67108864) plus 5.
        ASSERT_EQ(truncate(big.c_str(), (65 << 20)), 0);
    }
    ChildSetup over;
    over.args = {"info", "-", "--max-pixels", "0"};
    over.stdinPath = big;
    r = RunChild(over);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("pnghost: -: standard input brings more than 67108869 bytes"), std::string::npos) << r.err;
}

// Everything a terminal shows of a batch decode on stderr, 50 columns wide.
ProcessResult OnTerminal(const std::vector<std::string>& args, const char* term, std::string* screen) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    // grantpt and unlockpt have to come before the slave side is opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    winsize size{};
    size.ws_col = 50;
    size.ws_row = 24;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    // The size is set before the child starts, so that it finds 50 columns when it first asks.
    ioctl(slave, TIOCSWINSZ, &size);
    termios mode{};
    tcgetattr(slave, &mode);
    // Raw mode turns off output processing. Otherwise the terminal would turn "\n" into "\r\n",
    // and the screen text would not be the bytes the child wrote.
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    ChildSetup c;
    c.args = args;
    c.stderrFd = slave;
    c.env = {std::string("TERM=") + term};
    // Has to run alongside the child: a terminal buffers little, and a child writing to a full one
    // would wait for ever.
    std::thread reader([&] {
        char b[4096];
        for (ssize_t n; (n = read(master, b, sizeof b)) > 0;) screen->append(b, static_cast<size_t>(n));
    });
    ProcessResult r = RunChild(c);
    // The reader's loop ends when read fails, which on Linux happens once no slave descriptor is
    // open. This copy must therefore be closed before the join, and the master only after it.
    close(slave);
    reader.join();
    close(master);
    return r;
}

TEST(Progress, CutToTheTerminalAndOnlyWhereItWorks) {
    ScopedTempDir tmp;
    std::vector<std::string> inputs;
    for (const std::string& name : ListFolder(kSuite))
        if (name.rfind("bas", 0) == 0) inputs.push_back(kSuite + "/" + name);
    ASSERT_GT(inputs.size(), 20u);
    std::vector<std::string> args = {"decode", "-j", "2", "-o", tmp.path + "/out/"};
    args.insert(args.end(), inputs.begin(), inputs.end());

    std::string screen;
    ProcessResult r = OnTerminal(args, "xterm", &screen);
    ASSERT_EQ(r.exitCode, 0) << screen;
    EXPECT_NE(screen.find("\r\033[K["), std::string::npos) << "a progress line";
    size_t lines = 0;
    // Cuts the screen at each "\r" or "\n", so every redrawing of the progress line is measured by
    // itself.
    for (size_t at = 0; at < screen.size();) {
        size_t end = screen.find_first_of("\r\n", at);
        if (end == std::string::npos) end = screen.size();
        std::string line = screen.substr(at, end - at);
        // The erase sequence takes 3 bytes but no column, so it is removed before the length is
        // checked.
        if (line.rfind("\033[K", 0) == 0) line.erase(0, 3);
        // One less than the 50 columns: a line that reached the last one could wrap, and "\r"
        // would then go back only to the start of its second half.
        EXPECT_LE(line.size(), 49u) << line;
        ++lines;
        at = end + 1;
    }
    EXPECT_GT(lines, inputs.size());
    EXPECT_NE(screen.find(std::to_string(inputs.size()) + " decoded, 0 short, 0 failed"), std::string::npos);

    const struct {
        const char* what;
        const char* term;
        std::vector<std::string> extra;
        bool summary;
    } quiet[] = {
        {"TERM=dumb", "dumb", {}, true},
        {"--no-progress", "xterm", {"--no-progress"}, true},
        {"-q", "xterm", {"-q"}, false},
    };
    for (const auto& q : quiet) {
        SCOPED_TRACE(q.what);
        std::vector<std::string> a = args;
        // The extra options go in directly after "decode", ahead of the options and inputs already
        // there.
        a.insert(a.begin() + 1, q.extra.begin(), q.extra.end());
        std::string shown;
        ProcessResult rq = OnTerminal(a, q.term, &shown);
        EXPECT_EQ(rq.exitCode, 0) << shown;
        EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
        // Compares two truth values: the summary must be there for TERM=dumb and --no-progress and
        // must be missing for -q.
        EXPECT_EQ(shown.find(" decoded, ") != std::string::npos, q.summary) << shown;
    }
}

// Matches a name that starts with "." and `of` and holds ".pnghost-" somewhere. With "big.png"
// only that output's temporary file counts; with the default, any does.
bool HasTemporary(const std::string& folder, const std::string& of = "") {
    for (const std::string& n : ListFolder(folder))
        if (n.rfind("." + of, 0) == 0 && n.find(".pnghost-") != std::string::npos) return true;
    return false;
}

TEST(Signals, RemoveEveryTemporaryFile) {
    ScopedTempDir tmp;
    // A small file done at once, and one whose PNG output takes long to write.
    const std::string big = tmp.path + "/big.png";
    std::vector<Bytes> rows(3000, Bytes(3000));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<uint8_t>(x * y + (x ^ y));
    WriteFileBytes(big, PngBuilder().Ihdr(3000, 3000, 8, 0).Idat(FilterRows(rows, 1, 0)).Iend().Build());
    const struct {
        int signal;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129},
                 {SIGPIPE, 141},  // stderr's reader gone
                 {SIGBUS, 135}};  // a mapped input cut short while it is read
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        // A folder for each signal, so the outputs of one case cannot satisfy the wait of the
        // next.
        const std::string out = tmp.path + "/out" + std::to_string(c.signal) + "/";
        ChildSetup s;
        s.args = {"decode", "-j", "2", kSuite + "/basn0g08.png", big, "-o", out};
        bool sawTemporary = false;
        s.whileRunning = [&](pid_t pid) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Waits for the one state in which the small output is complete and the big one is
            // half written: two entries, a temporary file for big.png and none for basn0g08.png.
            while (!(sawTemporary = HasTemporary(out, "big.png") && !HasTemporary(out, "basn0g08.png") &&
                                    ListFolder(out).size() == 2) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Sent even when the wait timed out, so the child does not run on; the assertion after
            // the run then reports that the moment never came.
            kill(pid, c.signal);
        };
        ProcessResult r = RunChild(s);
        ASSERT_TRUE(sawTemporary) << "the big output was never being written";
        // The expected codes are 128 plus the signal's number, as a shell reports them: SIGINT is
        // 2, giving 130, and SIGTERM is 15, giving 143.
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_FALSE(HasTemporary(out)) << "no temporary file left";
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{"basn0g08.png"}) << "the completed output stays";
    }
}

}  // namespace
