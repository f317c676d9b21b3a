// What a hostile or odd input and an odd output cost and do: a file that a cap or the
// open refuses is not inflated at all, a header that claims gigabytes over a few
// bytes takes no memory, an output that is no regular file is written in place,
// no byte of a file reaches the terminal raw, and each exit code means one thing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/json_value.h"
#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitizers.h"
#include "tests/tools/child.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;


Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Bounds : public ::testing::Test {
protected:
    ScopedTempDir tmp;
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = tmp.path + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
};

// pnghost's own peak resident memory (VmHWM), read as it is about to exit: the
// rusage of a child holds its parent's peak from before the exec as well.
long PeakKibOf(const std::vector<std::string>& args, int* code) {
    std::vector<std::string> all = {std::string(TEST_BIN_DIR) + "/pnghost"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    long peak = -1;
    int status = 0;
    waitpid(pid, &status, 0);  // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string key; proc >> key;)
                if (key == "VmHWM:") proc >> peak;
        }
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
    }
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return peak;
}

uint64_t InflatedBytes(const std::string& path, int* code) {
    ProcessResult r = RunPnghost({"info", "--json", path});
    *code = r.exitCode;
    JsonValue v;
    EXPECT_TRUE(ParseJson(r.out, &v)) << r.out << r.err;
    return v["rows"]["inflatedBytes"].U64();
}

TEST_F(Bounds, AFileTheOpenOrACapRefusesIsNotInflated) {
    // One IDAT of 64 MiB of zeros, about 64 KB compressed: behind a 1 x 1 header it is
    // inflated only to where the end must come (the row and 16 MiB), behind a header
    // the cap refuses, or none the open takes, not at all.
    const Bytes data = Zlib(Bytes(64u << 20, 0), 9);
    auto withHeader = [&](const Bytes& ihdr) { return Cat(ihdr, PngBuilder().Chunk("IDAT", data).Iend().Build()); };
    const struct {
        const char* what;
        Bytes file;
        int code;
    } refused[] = {
        {"100000 x 100000 RGBA, over the pixel cap", withHeader(PngBuilder().Ihdr(100000, 100000, 8, 6).Build()), 1},
        {"no IHDR", Cat(PngBuilder().Signature().Build(), PngBuilder().Chunk("IDAT", data).Iend().Build()), 1},
        {"bit depth 3", withHeader(PngBuilder().Ihdr(1, 1, 3, 0).Build()), 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        int code = -1;
        EXPECT_EQ(InflatedBytes(Write("bomb.png", c.file), &code), 0u);
        EXPECT_EQ(code, c.code);
    }
    int code = -1;
    const uint64_t twin = InflatedBytes(Write("twin.png", withHeader(PngBuilder().Ihdr(1, 1, 8, 0).Build())), &code);
    EXPECT_EQ(code, 4) << "decoded, and its extra data found";
    EXPECT_GT(twin, 16u << 20);
    EXPECT_LT(twin, 17u << 20);
}

TEST_F(Bounds, AHugeHeaderOverAFewBytesTakesNoMemory) {
    // 69 bytes each: the header claims 1 GiB of RGBA (a row of 2^28 pixels, or 16384
    // rows of 16384), the data hold a dozen bytes.
    const Bytes rows = Zlib(Bytes(4, 0));
    // pnghost is built as these tests are: under AddressSanitizer its shadow memory,
    // and under an emulator the emulator's own, would count as pnghost's.
    const bool measured = !kAddressSanitizer && !std::getenv("PNGF_EMULATED");
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{268435456, 1}, {16384, 16384}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bytes file = PngBuilder().Ihdr(w, h, 8, 6).Chunk("IDAT", rows).Iend().Build();
        ASSERT_EQ(file.size(), 69u);
        const std::string in = Write("huge.png", file);
        for (const char* format : {"pam", "png"}) {
            int code = -1;
            const long peak = PeakKibOf({"decode", in, "-o", tmp.path + "/out." + format}, &code);
            EXPECT_EQ(code, 1) << format << ": no row could be read";
            if (measured) {  // under qemu-user, ptrace sees the emulator, not pnghost
                EXPECT_GT(peak, 0) << format;
                EXPECT_LT(peak, 64 * 1024) << format;
            }
        }
        int code = -1;
        const long peak = PeakKibOf({"info", in}, &code);
        if (measured) {
            EXPECT_LT(peak, 64 * 1024);
        }
    }
    if (!measured) GTEST_SKIP() << "peak memory not checked: AddressSanitizer's or an emulator's own is counted";
}

// Stored rows of `height` rows of `rowBytes` bytes each, every byte `value`.
Bytes FlatRows(uint64_t rowBytes, uint32_t height, uint8_t value) {
    Bytes raw;
    raw.reserve((rowBytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rowBytes, value);
    }
    return raw;
}

TEST_F(Bounds, ADecodeHoldsTheImageBeyondWhatReadingTheFileTakes) {
    // Reading a file costs the filter's rows, pnghost's copy of each delivered row and
    // the data inflated in one go, all that info holds; only a few very wide rows
    // make the rows large. Beyond that a decode holds the image (PAM to a file: one
    // row), and writing a PNG one row of libpng's, four for rows of up to 16 MiB: a
    // wide image is not held twice, nor a tall one with a pointer a row. Files of a
    // few hundred KB stand for 2^28-pixel ones.
    if (kAddressSanitizer || std::getenv("PNGF_EMULATED"))
        GTEST_SKIP() << "peak memory not checked: AddressSanitizer's or an emulator's own is counted";
    const Bytes palette = {16, 32, 48};  // colour, so the PNG is RGB
    const struct {
        const char* what;
        uint32_t width, height;
        uint8_t depth, colour;
        uint64_t rowBytes;
        uint32_t pngBytesPerPixel;  // of the PNG written: grey, RGB or RGBA
    } cases[] = {
        {"2^24 x 1 grey", 1u << 24, 1, 8, 0, 1u << 24, 1},
        {"2^24 x 1 palette", 1u << 24, 1, 8, 3, 1u << 24, 3},
        {"2^23 x 2 RGBA", 1u << 23, 2, 8, 6, 4u << 23, 4},
        {"2^21 x 2 RGBA of 16 bits", 1u << 21, 2, 16, 6, 8u << 21, 4},
        {"1 x 2^22 grey", 1, 1u << 22, 8, 0, 1, 1},
    };
    constexpr long kSlackKib = 8 * 1024;  // buffers, libpng and zlib, the allocator's rounding
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PngBuilder png;
        png.Ihdr(c.width, c.height, c.depth, c.colour);
        if (c.colour == 3) png.Chunk("PLTE", palette);
        const std::string in =
            Write("wide.png", png.Chunk("IDAT", Zlib(FlatRows(c.rowBytes, c.height, 0x80), 9)).Iend().Build());
        int code = -1;
        const long reading = PeakKibOf({"info", in}, &code);
        ASSERT_EQ(code, 0);
        const uint64_t pngRow = uint64_t{c.width} * c.pngBytesPerPixel;
        const long pixelsKib = static_cast<long>(uint64_t{c.width} * c.height * 4 / 1024),
                   rowKib = static_cast<long>(uint64_t{c.width} * 4 / 1024),
                   libpngKib = static_cast<long>(pngRow * (pngRow > (16u << 20) ? 1 : 4) / 1024);
        const struct {
            const char* format;
            long heldKib;
        } outputs[] = {{"png", pixelsKib + libpngKib}, {"pam", rowKib}};
        for (const auto& o : outputs) {
            const long peak = PeakKibOf({"decode", in, "-o", tmp.path + "/out." + o.format}, &code);
            EXPECT_EQ(code, 0) << o.format;
            EXPECT_LE(peak, reading + o.heldKib + kSlackKib)
                << o.format << ": reading takes " << reading << " KiB, the image " << pixelsKib << " KiB";
        }
    }
}

TEST_F(Bounds, AnOutputThatIsNoRegularFileIsWrittenInPlace) {
    const std::string in = kSuite + "/basn6a08.png";
    const std::string want = RunPnghost({"decode", in, "-o", "-"}).out;
    ASSERT_FALSE(want.empty());
    // A FIFO: its reader gets the image or, for a file that is not decoded, nothing;
    // either way pnghost opens it and closes it, so the reader is not left waiting for
    // a writer (a reader open before it sees the hang-up), and it stays a FIFO.
    const std::string fifo = tmp.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string input;
        int code;
        std::string got;
    } fifoCases[] = {
        {"decoded", in, 0, want},
        {"refused by the open", kSuite + "/xd0n2c08.png", 1, ""},
        {"an input that is missing", tmp.path + "/missing.png", 2, ""},
    };
    for (const auto& c : fifoCases) {
        SCOPED_TRACE(c.what);
        // Open without waiting for a writer; the image fits the pipe's buffer.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ProcessResult r = RunPnghost({"decode", c.input, "-o", fifo, "--format", "pam"});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        pollfd hangUp{fd, POLLIN, 0};
        poll(&hangUp, 1, 0);
        EXPECT_TRUE(hangUp.revents & POLLHUP) << "pnghost never opened the FIFO";
        std::string got;
        char b[4096];
        for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) got.append(b, static_cast<size_t>(n));
        close(fd);
        EXPECT_TRUE(got == c.got) << got.size() << " bytes";
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A pipe by a name of the descriptor, as a shell's >(...) or /dev/stdout gives
    // it: the link leads to "pipe:[N]", which names no file, yet the pipe opens.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ProcessResult r = RunPnghost({"decode", in, "-o", "/dev/fd/" + std::to_string(pipeEnds[1]), "--format", "pam"});
    close(pipeEnds[1]);
    std::string got;
    char b[4096];
    for (ssize_t n; (n = read(pipeEnds[0], b, sizeof b)) > 0;) got.append(b, static_cast<size_t>(n));
    close(pipeEnds[0]);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(got == want);
    // A character device of its own (the null and full devices' numbers), where the
    // system lets this user make one.
    const std::string null = tmp.path + "/null", full = tmp.path + "/full";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device nodes can be made here";
    for (const char* format : {"png", "pam"}) {
        SCOPED_TRACE(format);
        r = RunPnghost({"decode", in, "-o", null, "--format", format, "--sync"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        r = RunPnghost({"decode", in, "-o", full, "--format", format});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("cannot write " + full + ": No space left on device"), std::string::npos) << r.err;
        for (const std::string& device : {null, full}) {
            ASSERT_EQ(lstat(device.c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " was replaced";
        }
    }
    EXPECT_EQ(ListFolder(tmp.path), (std::vector<std::string>{"fifo", "full", "null"})) << "no temporary left";
}

// Where `text` holds a byte a terminal could act on: a control character (C0, DEL,
// or C1 U+0080 to U+009F, which terminals read as CSI and the like), or a byte that
// is not part of valid UTF-8 (a C1 control itself to an 8-bit terminal). -1: none.
long RawByteAt(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7F) return static_cast<long>(i);
            ++i;
            continue;
        }
        const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return static_cast<long>(i);
        uint32_t cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const uint8_t b = static_cast<uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return static_cast<long>(i);
            cp = cp << 6 | (b & 0x3F);
        }
        if (cp < 0xA0) return static_cast<long>(i);  // C1, or an overlong form
        i += n;
    }
    return -1;
}

TEST_F(Bounds, NoByteOfAFileReachesTheTerminalRaw) {
    // Control bytes in a chunk type, in a keyword, and in the type of a chunk the file
    // ends inside; in a tEXt keyword a Latin-1 C1 control (CSI); in an iTXt text a
    // lone CSI byte, which is no UTF-8, and a CSI in UTF-8: every command shows them
    // escaped.
    const Bytes rows = FilterRows({{1, 2}}, 1, 0);
    Bytes file = PngBuilder()
                     .Ihdr(2, 1, 8, 0)
                     .RawChunk(1, std::string("a\x1b[7", 4), {'m'}, 0)
                     .Chunk("tEXt", {'k', 0x07, 0x9b, 0, 'v', 0x1b})
                     .Chunk("iTXt", {'i', 0, 0, 0, 0, 0, 0x9b, '7', 'm', ' ', 0xc2, 0x9b, '2', 'J'})
                     .Idat(rows)
                     .Chunk(std::string("b\0\x7f\x9b", 4), {})
                     .Build();
    const Bytes cut = Cat(file, Cat(Be32(100), Bytes{'c', 0x1b, 0x07, 'd', 1, 2}));
    const std::string in = Write("controls.png", cut);
    const std::vector<std::string> commands[] = {
        {"decode", in, "-o", tmp.path + "/out.pam"}, {"info", in}, {"info", "--json", in}, {"trace", in},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        ProcessResult r = RunPnghost(args);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        for (const std::string* text : {&r.out, &r.err}) {
            const long at = RawByteAt(*text);
            EXPECT_EQ(at, -1) << "byte " << (at < 0 ? 0 : int(static_cast<uint8_t>((*text)[at]))) << " at " << at
                              << " of\n" << *text;
        }
        EXPECT_NE(r.err.find("chunk a\\x1B[7 at byte 33"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x1B\\x07d"), std::string::npos) << "the chunk the file ends inside\n" << r.err;
    }
}

TEST_F(Bounds, EachExitCodeMeansOneThing) {
    const Bytes tenRows = FilterRows(std::vector<Bytes>(10, Bytes(4, 7)), 1, 0);
    const Bytes whole = PngBuilder().Ihdr(4, 10, 8, 0).Idat(tenRows).Iend().Build();
    Bytes crc = whole;
    crc[8 + 8 + 13] ^= 1;
    const Bytes fiveRows(tenRows.begin(), tenRows.begin() + 25);
    const struct {
        const char* what;
        std::vector<std::string> args;  // IN stands for the file
        Bytes file;
        int code;
    } cases[] = {
        {"decoded", {"decode", "IN", "-o", "OUT"}, whole, 0},
        {"decoded and synced", {"decode", "--sync", "IN", "-o", "OUT"}, whole, 0},
        {"not decoded", {"decode", "IN", "-o", "OUT"}, PngBuilder().Ihdr(4, 10, 8, 0).Iend().Build(), 1},
        {"damaged, strict", {"decode", "--strict", "IN", "-o", "OUT"}, crc, 1},
        {"usage", {"decode", "IN", "-o", "OUT", "--frobnicate"}, whole, 2},
        {"short", {"decode", "IN", "-o", "OUT"}, PngBuilder().Ihdr(4, 10, 8, 0).Idat(fiveRows).Iend().Build(), 3},
        {"damaged", {"decode", "IN", "-o", "OUT"}, crc, 4},
        {"damaged, read by info", {"info", "IN"}, crc, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Write("in.png", c.file), out = tmp.path + "/out.pam";
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
        EXPECT_EQ(RunPnghost(args).exitCode, c.code);
        struct stat st;
        EXPECT_EQ(stat(out.c_str(), &st) == 0, args[0] == "decode" && (c.code == 0 || c.code == 3 || c.code == 4))
            << "an output exactly for the codes that write one";
        std::remove(out.c_str());
    }
}

// In the child: fsync, fdatasync and syncfs fail with EIO, as on a disk that lost
// the data. False when the system cannot restrict a process so.
bool FailSyncs() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(Bounds, WithSyncExitZeroMeansEveryOutputIsOnTheDisk) {
    // Under an emulator the filter would meet the emulator's own system calls.
    if (std::getenv("PNGF_EMULATED")) GTEST_SKIP() << "system calls cannot be made to fail under an emulator";
    // The syncs fail: a run that claims its outputs are on the disk must not exit 0.
    const std::string in = kSuite + "/basn0g08.png", file = tmp.path + "/out.pam", piped = tmp.path + "/piped.pam";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string stdoutPath;
    } cases[] = {
        {"a file, through its temporary", {"decode", "--sync", in, "-o", file}, ""},
        {"standard output onto a file", {"decode", "--sync", in, "-o", "-"}, piped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSetup s;
        s.args = c.args;
        s.stdoutPath = c.stdoutPath;
        s.beforeExec = [] {
            if (!FailSyncs()) _exit(125);
        };
        ProcessResult r = RunChild(s);
        if (r.exitCode == 125) GTEST_SKIP() << "this system cannot make a process's syncs fail";
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
        // Without --sync nothing is synced, so nothing fails.
        s.args.erase(s.args.begin() + 1);
        r = RunChild(s);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

TEST_F(Bounds, AShortImageIsTheSameToAFileAndToStandardOutput) {
    // To a file the rows go out as they come, and the header is lowered at the end.
    const Bytes tenRows = FilterRows(std::vector<Bytes>(10, Bytes(4, 7)), 1, 0);
    const std::string in =
        Write("short.png", PngBuilder().Ihdr(4, 10, 8, 0).Idat(Bytes(tenRows.begin(), tenRows.begin() + 25)).Iend().Build());
    const std::string out = tmp.path + "/short.pam";
    EXPECT_EQ(RunPnghost({"decode", in, "-o", out}).exitCode, 3);
    const std::string piped = RunPnghost({"decode", in, "-o", "-"}).out;
    EXPECT_EQ(piped.rfind("P7\nWIDTH 4\nHEIGHT 5\n", 0), 0u) << piped;
    EXPECT_TRUE(SlurpFile(out) == piped);
}

}  // namespace
