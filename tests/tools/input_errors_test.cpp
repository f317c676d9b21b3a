// Inputs that cannot be used are named by their cause, with exit 2, by every
// command; a PNG file cut short keeps its code and says it is truncated.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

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

// pnghost run as `uid`; root reads any file, so an unreadable file needs another user.
ProcessResult RunPnghostAs(uid_t uid, const std::vector<std::string>& args) {
    const std::string errPath = MakeTempDir() + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        FILE* out = std::freopen("/dev/null", "w", stdout);
        if (!err || !out || setgid(uid) != 0 || setuid(uid) != 0) _exit(127);
        std::vector<std::string> all = {std::string(TEST_BIN_DIR) + "/pnghost"};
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

TEST_F(InputErrors, UnreadableFile) {
    const std::string path = Write("locked.png", ReadFileBytes(kSuite + "/basn0g08.png"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::vector<std::string> args = {"info", path};
    ProcessResult r;
    if (geteuid() == 0) {
        // The folder must let the other user reach the file.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        r = RunPnghostAs(kNobody, args);
    } else {
        r = RunPnghost(args);
    }
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(path + ": cannot read: Permission denied"), std::string::npos) << r.err;
}

TEST_F(InputErrors, TruncatedPngSaysSoAndKeepsItsCode) {
    const Bytes whole = ReadFileBytes(kSuite + "/basn0g08.png");
    const struct {
        const char* what;
        size_t keep;
        int code;
    } cases[] = {
        {"inside the signature", 5, 1},
        {"inside IHDR", 20, 1},
        {"inside the image data", 100, 3},
        {"before IEND", whole.size() - 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("cut.png", Bytes(whole.begin(), whole.begin() + c.keep));
        ProcessResult r = RunPnghost({"decode", path, "-o", dir + "/cut.pam"});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        if (c.code == 0) {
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

}  // namespace
