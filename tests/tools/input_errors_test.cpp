// Inputs that cannot be used are named by their cause, with exit 2, by every
// command; a PNG file cut short keeps its code and says it is truncated.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
constexpr uid_t kNobody = 65534;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Padded(Bytes head) {
    head.resize(64, 0x20);
    return head;
}

class InputErrors : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    std::string dir = tmp.path;
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(InputErrors, EachCauseIsNamedWithExitTwo) {
    mkdir((dir + "/folder.png").c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/fifo.png").c_str(), 0644), 0);  // opening it would wait for a writer
    const struct {
        const char* name;
        Bytes bytes;  // written unless the case is a folder, a FIFO or a missing file
        const char* message;
    } cases[] = {
        {"folder.png", {}, "is a folder"},
        {"missing.png", {}, "cannot open: No such file"},
        {"fifo.png", {}, "is not a regular file"},
        {"empty.png", {}, "the file is empty"},
        {"jpeg.png", Padded({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}), "looks like a JPEG image"},
        {"gif87.png", Padded(Text("GIF87a")), "looks like a GIF image"},
        {"gif89.png", Padded(Text("GIF89a")), "looks like a GIF image"},
        {"webp.png", Padded({'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}), "looks like a WebP image"},
        {"bmp.png", Padded({'B', 'M', 0x36, 0, 0, 0}), "looks like a BMP image"},
        {"text.png", Padded(Text("hello, world")), "not a PNG file (no PNG signature"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        const std::string name = c.name;
        if (name != "folder.png" && name != "missing.png" && name != "fifo.png") Write(c.name, c.bytes);
        for (const char* command : {"decode", "info", "trace"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            std::vector<std::string> args = {command, path};
            if (std::string(command) == "decode") args.insert(args.end(), {"-o", dir + "/out.pam"});
            ProcessResult r = RunPnghost(args);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_NE(r.err.find(path + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    struct stat st;
    EXPECT_NE(stat((dir + "/out.pam").c_str(), &st), 0);
}

// pnghost run as `uid` from `bin` (a copy the user can reach); root reads any file,
// so an unreadable file needs another user.
ProcessResult RunPnghostAs(uid_t uid, const std::string& bin, const std::vector<std::string>& args) {
    const std::string errPath = MakeTempDir() + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        FILE* out = std::freopen("/dev/null", "w", stdout);
        if (!err || !out || setgid(uid) != 0 || setuid(uid) != 0) _exit(127);
        std::vector<std::string> all = {bin + "/pnghost"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    std::ifstream f(errPath);
    r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    RemoveTree(errPath.substr(0, errPath.rfind('/')));
    return r;
}

// pnghost, the filter and the stand-in libraries copied where every user may read
// them: the build folder may lie in a folder only its owner can enter.
void CopyProgram(const std::string& to) {
    const std::string bin = TEST_BIN_DIR;
    ASSERT_EQ(mkdir((to + "/pngfilter").c_str(), 0755), 0);
    for (const char* name : {"pnghost", "libpngfilter.so", "pngfilter/libquelmar.so", "pngfilter/libdostrel.so"}) {
        WriteFileBytes(to + "/" + name, ReadFileBytes(bin + "/" + name));
        ASSERT_EQ(chmod((to + "/" + name).c_str(), 0755), 0);
    }
}

TEST_F(InputErrors, UnreadableFile) {
    const std::string path = Write("locked.png", ReadFileBytes(kSuite + "/basn0g08.png"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::vector<std::string> args = {"info", path};
    ProcessResult r;
    if (geteuid() == 0) {
        // The folders must let the other user reach the program and the file.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ScopedTempDir programs;
        ASSERT_EQ(chmod(programs.path.c_str(), 0755), 0);
        CopyProgram(programs.path);
        if (RunPnghostAs(kNobody, programs.path, {"--version"}).exitCode != 0)
            GTEST_SKIP() << "user " << kNobody << " cannot run pnghost from " << programs.path
                         << ": a folder above it is closed to other users (TMPDIR)";
        r = RunPnghostAs(kNobody, programs.path, args);
    } else {
        r = RunPnghost(args);
    }
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(path + ": cannot read: Permission denied"), std::string::npos) << r.err;
}

TEST_F(InputErrors, TruncatedPngSaysSoAndIsFoundDamaged) {
    const Bytes whole = ReadFileBytes(kSuite + "/basn0g08.png");
    const struct {
        const char* what;
        size_t keep;
        int code;
    } cases[] = {
        {"inside the signature", 5, 1},
        {"inside IHDR", 20, 1},
        {"inside the image data", 100, 4},  // short, and damaged
        {"before IEND", whole.size() - 12, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("cut.png", Bytes(whole.begin(), whole.begin() + c.keep));
        ProcessResult r = RunPnghost({"decode", path, "-o", dir + "/cut.pam"});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        if (c.keep == whole.size() - 12) {
            EXPECT_EQ(r.err, "pnghost: " + path + ": damaged: the file ends at byte " + std::to_string(c.keep) +
                                 " without an IEND chunk\n")
                << "every row came: only the damage to tell";
        } else {
            EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
        }
    }
}

TEST_F(InputErrors, DamagedSignatureIsStillPng) {
    // Line ends converted in transfer: still PNG, refused by the filter as before.
    ProcessResult r = RunPnghost({"info", kSuite + "/xlfn0g04.png"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the PNG signature is damaged"), std::string::npos) << r.err;
    // The filter reads no signature: a damaged one alone still decodes.
    ProcessResult ok = RunPnghost({"info", kSuite + "/xs2n0g01.png"});
    EXPECT_NE(ok.exitCode, 2) << ok.err;
}

// The interface's positions are 32-bit: PNG data past 4 GiB cannot be read, and that
// is said (a sparse file: the chunks' data are holes, only their headers are written).
TEST_F(InputErrors, DataPastFourGiBIsTooLargeForTheInterface) {
    const std::string path = dir + "/huge.png";
    Bytes head = PngBuilder().Ihdr(1, 1, 8, 0).Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(head.data(), 1, head.size(), f);
    uint64_t at = head.size();
    const uint32_t length = 0x7FFFFFF0u;
    for (int k = 0; k < 3; ++k) {  // three chunks of nearly 2 GiB
        Bytes chunk = Be32(length);
        chunk.insert(chunk.end(), {'h', 'o', 'L', 'e'});
        ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        at += 12 + uint64_t{length};
    }
    const Bytes tail = PngBuilder().Idat({0, 0}).Iend().Build();
    ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
    std::fwrite(tail.data(), 1, tail.size(), f);
    ASSERT_EQ(std::fclose(f), 0);
    ProcessResult r = RunPnghost({"info", path});
    RemoveTree(path);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("the file is larger than the interface's 32-bit positions can address"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no image data"), std::string::npos) << r.err;
}

// An 8-bit grey image of `side` x `side` pixels, its rows stored with deflate
// `level` (0: stored, so that the file is as large as its pixels).
Bytes GreySquare(uint32_t side, int level) {
    std::vector<Bytes> rows(side, Bytes(side));
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) rows[y][x] = static_cast<uint8_t>(x * 7 + y * 3);
    return PngBuilder().Ihdr(side, side, 8, 0).Chunk("IDAT", Zlib(FilterRows(rows, 1, 0), level)).Iend().Build();
}

TEST_F(InputErrors, AFileReplacedBeforeItsTurnIsReadAsItIsThen) {
    // A batch looks at every input first; a file replaced after that look and before
    // its turn is read as the file it then is. The first input's output is a FIFO,
    // written in place once the file is done and larger than a pipe holds, so the
    // second input is replaced while pnghost (-j 1) waits on the first.
    const Bytes small = GreySquare(16, 9), mapped = GreySquare(1100, 0), first = GreySquare(512, 9);
    ASSERT_GE(mapped.size(), size_t{1} << 20) << "mapped, not read";
    const struct {
        const char* what;
        const Bytes& before;
        const Bytes& after;
    } cases[] = {
        {"a small file replaced by a larger one", small, mapped},
        {"a mapped file replaced by a smaller one", mapped, small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir run;
        const std::string a = run.path + "/a.png", b = run.path + "/b.png", out = run.path + "/out/";
        WriteFileBytes(a, first);
        WriteFileBytes(b, c.before);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((out + "a.pam").c_str(), 0644), 0);
        size_t drained = 0;
        std::thread reader([&] {
            const int fd = open((out + "a.pam").c_str(), O_RDONLY);  // returns once pnghost writes it
            WriteFileBytes(run.path + "/new.png", c.after);
            rename((run.path + "/new.png").c_str(), b.c_str());
            char buffer[65536];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) drained += static_cast<size_t>(n);
            if (fd >= 0) close(fd);
        });
        ProcessResult r = RunPnghost({"decode", "-j", "1", "--format", "pam", a, b, "-o", out});
        // Should pnghost never have opened the FIFO, the reader is let go.
        const int release = open((out + "a.pam").c_str(), O_WRONLY | O_NONBLOCK);
        if (release >= 0) close(release);
        reader.join();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_GT(drained, size_t{512} * 512 * 4);
        if (r.exitCode != 0) continue;
        ASSERT_EQ(RunPnghost({"decode", b, "-o", run.path + "/alone.pam"}).exitCode, 0);
        EXPECT_TRUE(ReadFileBytes(out + "b.pam") == ReadFileBytes(run.path + "/alone.pam"));
    }
}

}  // namespace
