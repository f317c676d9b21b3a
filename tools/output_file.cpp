#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "tools/system_text.h"
#include "tools/temp_files.h"

namespace {

std::atomic<mode_t> fileMode{0644};
std::atomic<mode_t> umaskBits{022};
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
constexpr std::string_view kTemporarySuffix = ".pnghost-XXXXXX";  // after a dot and the target's name
constexpr size_t kBufferBytes = 256 * 1024;
constexpr size_t kBlockBytes = 1 << 20;  // held rows come in blocks of about this size

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links at `path` leads to (`path` itself when it is
// no link), and what lstat told of it. A link whose target does not exist yet leads
// to that name.
bool FollowLinks(const std::string& path, const LstatSeen* seen, std::string* file, struct stat* st, bool* exists,
                 std::string* error) {
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        if (hop == 0 && seen) {
            *st = seen->st;
            *exists = seen->exists;
        } else {
            *exists = lstat(at.c_str(), st) == 0;
        }
        if (!*exists || !S_ISLNK(st->st_mode)) {
            *file = at;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n < 0) {
            *error = "cannot write " + path + ": " + SystemErrorText(errno);
            return false;
        }
        target[n] = 0;
        at = target[0] == '/' ? std::string(target) : FolderOf(at) + target;
    }
    *error = "cannot write " + path + ": " + SystemErrorText(ELOOP);
    return false;
}

// The file systems written to with --sync, each by one open folder, synced at the
// end of the run: one sync for a batch, not one per file.
class SyncSet {
public:
    void Note(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (folders_.count(folder)) return;
        const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            folders_[folder] = -1;
            failed_ = folder.empty() ? "." : folder;
            failure_ = errno;
            return;
        }
        const bool known = devices_.count(st.st_dev) != 0;
        if (!known) devices_[st.st_dev] = fd;
        else ::close(fd);
        folders_[folder] = known ? -1 : fd;
    }
    bool SyncAll(std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool ok = true;
        if (!failed_.empty()) {
            *error = "cannot sync " + failed_ + ": " + SystemErrorText(failure_);
            ok = false;
        }
        for (const auto& [device, fd] : devices_) {
            if (syncfs(fd) != 0 && ok) {
                *error = "cannot sync the outputs to the disk: " + SystemErrorText(errno);
                ok = false;
            }
            ::close(fd);
        }
        devices_.clear();
        folders_.clear();
        return ok;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> folders_;
    std::map<dev_t, int> devices_;
    std::string failed_;
    int failure_ = 0;
};
SyncSet& Synced() {
    static SyncSet set;
    return set;
}

// Encoded bytes on their way to a descriptor, through a buffer each job keeps.
class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {
        thread_local std::unique_ptr<uint8_t[]> kept;
        if (!kept) kept.reset(new uint8_t[kBufferBytes]);
        buffer_ = kept.get();
    }
    void Write(const void* bytes, size_t n) override {
        const auto* p = static_cast<const uint8_t*>(bytes);
        if (error_) return;
        if (used_ + n > kBufferBytes) Flush();
        if (n >= kBufferBytes) {
            Put(p, n);
            return;
        }
        std::memcpy(buffer_ + used_, p, n);
        used_ += n;
    }
    bool failed() const override { return error_ != 0; }
    bool Flush() {
        if (used_ && !error_) Put(buffer_, used_);
        used_ = 0;
        return !error_;
    }
    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    void Put(const uint8_t* p, size_t n) {
        while (n > 0 && !error_) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? errno : EIO;
                break;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    int fd_;
    uint8_t* buffer_;
    size_t used_ = 0;
    int error_ = 0;
};

}  // namespace

struct ImageOutput::Open {
    enum Kind { Stdout, InPlace, Temporary } kind;
    int fd;
    std::string file;  // the name the temporary is renamed to
    std::string temp;
    FdSink sink;
    size_t headerBytes = 0;  // a streamed PAM's header, for the image's full height
    Open(Kind k, int d) : kind(k), fd(d), sink(d) {}
};

void NoteOutputFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    umaskBits.store(mask);
    fileMode.store(0666 & ~mask);
}

bool SyncOutputs(std::string* error) { return Synced().SyncAll(error); }

ImageOutput::ImageOutput(std::string target, ImageFormat format, bool sync, const LstatSeen* seen)
    : target_(std::move(target)), format_(format), seen_(seen), sync_(sync) {}

ImageOutput::~ImageOutput() { Discard(); }

// PNG: whether to drop the alpha or the colour is known only once every pixel has
// come, so the image is held whole. PAM goes out row by row, but only to a file it
// can come back to: a short image lowers the HEIGHT its header gave, which a pipe, a
// device or standard output cannot take back, so those get the rows at the end.
bool ImageOutput::Holds() const { return format_ == ImageFormat::Png || open_->kind != Open::Temporary; }

bool ImageOutput::Start(uint32_t width, uint32_t height, std::string* error) {
    Discard();
    tried_ = true;
    width_ = width;
    height_ = height;
    if (target_ == kStdoutName) {
        open_ = std::make_unique<Open>(Open::Stdout, STDOUT_FILENO);
    } else {
        std::string file;
        struct stat st;
        bool exists = false;
        if (!FollowLinks(target_, seen_, &file, &st, &exists, error)) return false;
        // A descriptor's name (/dev/stdout, /dev/fd/N, a shell's >(...)) is a link to
        // "pipe:[N]" or the like, which names no file, though the kernel opens it.
        if (!exists && file != target_ && stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            file = target_;
            exists = true;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                *error = "cannot write " + target_ + ": " + SystemErrorText(errno);
                return false;
            }
            open_ = std::make_unique<Open>(Open::InPlace, fd);
        } else {
            const size_t slash = file.rfind('/');
            const std::string base = (slash == std::string::npos ? file : file.substr(slash + 1))
                                         .substr(0, NAME_MAX - 1 - kTemporarySuffix.size());
            // Made with its final mode: the target's when it is replaced, else 0666
            // less the umask; a mode the umask would cut is set after.
            const mode_t mode = exists ? st.st_mode & 07777 : 0666;
            std::string temp;
            const int fd = CreateTemporary(FolderOf(file) + "." + base + std::string(kTemporarySuffix), mode, &temp);
            if (fd < 0) {
                *error = "cannot write " + target_ + ": " + SystemErrorText(errno);
                return false;
            }
            if (exists && (mode & umaskBits.load()) != 0) fchmod(fd, mode);
            open_ = std::make_unique<Open>(Open::Temporary, fd);
            open_->file = file;
            open_->temp = temp;
        }
    }
    if (!Holds()) {
        const std::string header = PamHeader(width_, height_);
        open_->sink.Write(header.data(), header.size());
        open_->headerBytes = header.size();
    } else {
        blockRows_ = std::max<size_t>(1, kBlockBytes / (size_t{width_} * 4));
    }
    return true;
}

uint8_t* ImageOutput::HeldRow(uint32_t y) {
    if (!open_ || !Holds() || y != heldRows_) return nullptr;
    const size_t bytes = size_t{width_} * 4, inBlock = y % blockRows_;
    if (inBlock == 0) {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockRows_ * bytes]);
        if (!block) return nullptr;  // no memory: the row is missing, and Commit says so
        blocks_.push_back(std::move(block));
    }
    ++heldRows_;
    return blocks_.back().get() + inBlock * bytes;
}

void ImageOutput::Row(uint32_t, const uint8_t* rgba) {
    if (open_ && !Holds()) open_->sink.Write(rgba, size_t{width_} * 4);
}

// A streamed PAM of fewer rows than its header gave: the header for those rows, the
// rows moved up behind it, the rest cut off. Rare (a damaged file), so simple.
bool ImageOutput::ShortenPam(uint32_t rows, std::string* why) {
    const std::string header = PamHeader(width_, rows);
    const uint64_t from = open_->headerBytes, to = header.size(), bytes = uint64_t{rows} * width_ * 4;
    std::unique_ptr<uint8_t[]> part(new uint8_t[kBufferBytes]);
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBufferBytes, bytes - done));
        if (pread(open_->fd, part.get(), n, static_cast<off_t>(from + done)) != static_cast<ssize_t>(n) ||
            pwrite(open_->fd, part.get(), n, static_cast<off_t>(to + done)) != static_cast<ssize_t>(n)) {
            *why = SystemErrorText(errno ? errno : EIO);
            return false;
        }
        done += n;
    }
    if (pwrite(open_->fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        ftruncate(open_->fd, static_cast<off_t>(to + bytes)) != 0) {
        *why = SystemErrorText(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool ImageOutput::Finish(uint32_t rows, std::string* why) {
    FdSink& sink = open_->sink;
    if (Holds()) {
        if (heldRows_ < rows) {
            *why = SystemErrorText(ENOMEM);
            return false;
        }
        std::vector<uint8_t*> blocks;
        for (const auto& b : blocks_) blocks.push_back(b.get());
        const RgbaRows image{width_, rows, blocks.data(), blockRows_};
        if (format_ == ImageFormat::Png) {
            if (!WritePng(sink, image, ChoosePngLayout(image), why)) {
                if (sink.error()) *why = SystemErrorText(sink.error());
                return false;
            }
        } else {
            const std::string header = PamHeader(width_, rows);
            sink.Write(header.data(), header.size());
            for (uint32_t y = 0; y < rows; ++y) sink.Write(image.Row(y), size_t{width_} * 4);
        }
    }
    if (!sink.Flush()) {
        *why = SystemErrorText(sink.error());
        return false;
    }
    return Holds() || rows == height_ || ShortenPam(rows, why);
}

bool ImageOutput::Commit(uint32_t rows, std::string* error) {
    if (!open_ || rows == 0) {
        Abort();
        *error = "no rows to write";
        return false;
    }
    const bool toStdout = open_->kind == Open::Stdout;
    std::string why;
    bool ok = Finish(rows, &why);
    // What a temporary holds is synced with its file system at the end; what goes out
    // in place or to standard output (a file the shell opened, a device) has no
    // temporary, so it is synced here. A pipe or a terminal cannot be, nor need be.
    if (ok && sync_ && open_->kind != Open::Temporary && fsync(open_->fd) != 0 && errno != EINVAL &&
        errno != EROFS) {
        why = SystemErrorText(errno);
        ok = false;
    }
    if (open_->kind != Open::Stdout && ::close(open_->fd) != 0 && ok) {
        why = SystemErrorText(errno);
        ok = false;
    }
    if (open_->kind == Open::Temporary) {
        if (ok && std::rename(open_->temp.c_str(), open_->file.c_str()) != 0) {
            why = SystemErrorText(errno);
            ok = false;
        }
        if (!ok) unlink(open_->temp.c_str());
        ForgetTemporary(open_->temp);
        if (ok && sync_) Synced().Note(FolderOf(open_->file));
    }
    open_.reset();
    Release();
    if (!ok) *error = (toStdout ? std::string("cannot write to standard output: ") : "cannot write " + target_ + ": ") + why;
    return ok;
}

void ImageOutput::Abort() {
    struct stat st;
    if (!tried_ && target_ != kStdoutName && stat(target_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader, as an image would
        if (fd >= 0) ::close(fd);
    }
    tried_ = true;
    Discard();
}

void ImageOutput::Discard() {
    if (!open_) return;
    if (open_->kind != Open::Stdout) ::close(open_->fd);
    if (open_->kind == Open::Temporary) {
        unlink(open_->temp.c_str());
        ForgetTemporary(open_->temp);
    }
    open_.reset();
    Release();
}

void ImageOutput::Release() {
    blocks_.clear();
    heldRows_ = 0;
}
