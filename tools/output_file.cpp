#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/system_text.h"

namespace {

std::atomic<mode_t> fileMode{0644};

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

// A new empty file beside `target`, hidden by its leading dot.
FILE* OpenTemporary(const std::string& target, std::string* tempPath, std::string* error) {
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string name = FolderOf(target) + "." + base + ".pnghost-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        return nullptr;
    }
    fchmod(fd, fileMode.load());
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        ::close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    *tempPath = name;
    return f;
}

bool Finish(FILE* f, bool ok, std::string* error, const std::string& target) {
    if (std::fflush(f) != 0 && ok) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        ok = false;
    }
    if (std::fclose(f) != 0 && ok) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        ok = false;
    }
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
    std::string temp;
    FILE* f = OpenTemporary(target, &temp, error);
    if (!f) return false;
    std::string why;
    bool ok = Encode(f, format, image, &why);
    if (!ok) *error = "cannot write " + target + ": " + why;
    ok = Finish(f, ok, error, target);
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        *error = "cannot write " + target + ": " + SystemErrorText(errno);
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}
