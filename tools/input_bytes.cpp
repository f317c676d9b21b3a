#include "tools/input_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/streams.h"
#include "tools/options.h"
#include "tools/system_text.h"

namespace {

constexpr uint64_t kPositionSpace = uint64_t{1} << 32;
constexpr uint64_t kOtherChunks = uint64_t{64} << 20;
constexpr uint64_t kStoredBlockBytes = 65535;  // each stored deflate block adds 5 bytes
// Files from this size on are mapped: the filter's reads then copy from the page
// cache once, where a read into memory would copy twice.
constexpr uint64_t kMapFrom = uint64_t{1} << 20;

bool Fail(InputProblem* problem, std::string* text, InputProblem p, std::string why) {
    *problem = p;
    *text = std::move(why);
    return false;
}

// Reads standard input to its end; false with the cause when it cannot be read or
// brings more than `limit` bytes.
bool ReadStdin(uint64_t limit, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    uint8_t block[1 << 16];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = "cannot read: " + SystemErrorText(errno);
            return false;
        }
        if (out->size() + static_cast<size_t>(n) > limit) {
            *error = "standard input brings more than " + std::to_string(limit) +
                     " bytes, more than an image within --max-pixels can take";
            return false;
        }
        out->insert(out->end(), block, block + n);
    }
}

// Up to `n` bytes from `fd` into `out`; the count read, or -1.
int64_t ReadFull(int fd, uint8_t* out, uint64_t n) {
    uint64_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, out + got, static_cast<size_t>(std::min<uint64_t>(n - got, 1u << 30)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<uint64_t>(r);
    }
    return static_cast<int64_t>(got);
}

}  // namespace

InputBytes::InputBytes(std::string name) : path_(std::move(name)), fromStdin_(path_ == kStdinName) {}

InputBytes::~InputBytes() {
    if (mapped_) munmap(mapped_, static_cast<size_t>(size_));
}

bool InputBytes::Load(uint64_t stdinLimit, InputProblem* problem, std::string* text, const struct stat* seen) {
    *problem = InputProblem::None;
    if (fromStdin_) {
        std::string error;
        if (!ReadStdin(stdinLimit, &stdin_, &error)) return Fail(problem, text, InputProblem::Unreadable, error);
        data_ = stdin_.data();
        size_ = stdin_.size();
        if (size_ == 0) return Fail(problem, text, InputProblem::Empty, "standard input is empty");
        return true;
    }
    // stat before open: a FIFO or a device is never opened.
    struct stat st;
    if (seen)
        st = *seen;
    else if (stat(path_.c_str(), &st) != 0)
        return Fail(problem, text, InputProblem::CannotOpen, "cannot open: " + SystemErrorText(errno));
    if (S_ISDIR(st.st_mode)) return Fail(problem, text, InputProblem::Folder, "is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return Fail(problem, text, InputProblem::NotRegular, "is not a regular file");
    if (st.st_size == 0) return Fail(problem, text, InputProblem::Empty, "the file is empty");
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(problem, text, InputProblem::Unreadable, "cannot read: " + SystemErrorText(errno));
    // The size of the file opened: a batch's first look at its inputs may be long
    // past, and a file replaced since then is read as it now is, not cut to the old
    // size or mapped past its end.
    if (seen) {
        const bool known = fstat(fd, &st) == 0;
        const int error = errno;
        if (!known || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return known ? Fail(problem, text, InputProblem::NotRegular, "is not a regular file")
                         : Fail(problem, text, InputProblem::Unreadable, "cannot read: " + SystemErrorText(error));
        }
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bool ok = true;
    if (size >= kMapFrom && size <= SIZE_MAX) {
        void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            mapped_ = p;
            data_ = static_cast<const uint8_t*>(p);
            size_ = size;
        }
    }
    if (!mapped_) {
        // One read of the size stat told; a file that shrank since ends where it ends.
        read_.reset(new (std::nothrow) uint8_t[size]);
        const int64_t got = read_ ? ReadFull(fd, read_.get(), size) : -1;
        if (got < 0) {
            ok = false;
            *problem = InputProblem::Unreadable;
            *text = "cannot read: " + SystemErrorText(read_ ? errno : ENOMEM);
        } else {
            data_ = read_.get();
            size_ = static_cast<uint64_t>(got);
        }
    }
    ::close(fd);
    if (ok && size_ == 0) return Fail(problem, text, InputProblem::Empty, "the file is empty");
    return ok;
}

HostIo* InputBytes::OpenStream() const { return OpenMemoryView(data_, size_); }

uint64_t StdinLimit(uint64_t maxPixels) {
    // Past 2^32 pixels the product below could wrap; such a cap allows the whole space.
    if (maxPixels >= kPositionSpace) return kPositionSpace - 1;
    const uint64_t raw = maxPixels * 9;
    const uint64_t stored = raw + (raw / kStoredBlockBytes + 1) * 5;
    return std::min(stored + kOtherChunks, kPositionSpace - 1);
}
