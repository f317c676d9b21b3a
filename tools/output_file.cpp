#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/system_text.h"
#include "tools/temp_files.h"

namespace {

std::atomic<mode_t> fileMode{0644};
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
constexpr std::string_view kTemporarySuffix = ".pnghost-XXXXXX";  // after a dot and the target's name

bool Encode(FILE* file, ImageFormat format, const RgbaView& image, std::string* error) {
    return format == ImageFormat::Pam ? WritePam(file, image, error)
                                      : WritePng(file, image, ChoosePngLayout(image), error);
}

bool ToStdout(ImageFormat format, const RgbaView& image, std::string* error) {
    if (!Encode(stdout, format, image, error)) {
        *error = "cannot write to standard output: " + *error;
        return false;
    }
    if (std::fflush(stdout) != 0) {
        *error = "cannot write to standard output: " + SystemErrorText(errno);
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links at `path` leads to (`path` itself when it is
// no link). A link whose target does not exist yet leads to that name.
bool FollowLinks(const std::string& path, std::string* file, std::string* error) {
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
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

// A new empty file beside `target`, hidden by its leading dot, with the mode the
// target has (a new file's mode when there is none yet). Its name holds as much of
// the target's as a name can, so a target of the longest name can be written too.
FILE* OpenTemporary(const std::string& target, const std::string& shown, std::string* tempPath,
                    std::string* error) {
    const size_t slash = target.rfind('/');
    const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1))
                                 .substr(0, NAME_MAX - 1 - kTemporarySuffix.size());
    const int fd = CreateTemporary(FolderOf(target) + "." + base + std::string(kTemporarySuffix), tempPath);
    if (fd < 0) {
        *error = "cannot write " + shown + ": " + SystemErrorText(errno);
        return nullptr;
    }
    struct stat st;
    const bool replaces = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    fchmod(fd, replaces ? st.st_mode & 07777 : fileMode.load());
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        *error = "cannot write " + shown + ": " + SystemErrorText(errno);
        ::close(fd);
        unlink(tempPath->c_str());
        ForgetTemporary(*tempPath);
        return nullptr;
    }
    return f;
}

// Flushed to the disk before the rename, so a crash leaves the old file or the new
// one at the name, never a file that is only partly there.
bool Finish(FILE* f, bool ok, std::string* error, const std::string& shown) {
    const auto fail = [&] {
        if (ok) *error = "cannot write " + shown + ": " + SystemErrorText(errno);
        ok = false;
    };
    if (std::fflush(f) != 0) fail();
    if (ok && fsync(fileno(f)) != 0) fail();
    if (std::fclose(f) != 0) fail();
    return ok;
}

}  // namespace

void NoteOutputFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    fileMode.store(0666 & ~mask);
}

bool WriteImage(const std::string& target, ImageFormat format, const RgbaView& image, std::string* error) {
    if (target == kStdoutName) return ToStdout(format, image, error);
    std::string file;
    if (!FollowLinks(target, &file, error)) return false;
    std::string temp;
    FILE* f = OpenTemporary(file, target, &temp, error);
    if (!f) return false;
    std::string why;
    bool ok = Encode(f, format, image, &why);
    if (!ok) *error = "cannot write " + target + ": " + why;
    ok = Finish(f, ok, error, target);
    if (ok && std::rename(temp.c_str(), file.c_str()) != 0) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    ForgetTemporary(temp);
    return ok;
}
