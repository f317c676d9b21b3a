// Decoding through the filter and writing the image, one output per input.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tools/assembly.h"
#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/image_writers.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of the output for `input` inside a folder: its base name, new extension.
std::string OutputInFolder(const std::string& folder, const std::string& input, ImageFormat format) {
    std::string base = input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    if (EndsWith(Lower(base), ".png")) base.resize(base.size() - 4);
    if (base.empty()) base = "image";
    std::string dir = folder;
    if (!EndsWith(dir, "/")) dir += "/";
    return dir + base + (format == ImageFormat::Pam ? ".pam" : ".png");
}

class Progress {
public:
    explicit Progress(size_t total) : total_(total), on_(total > 1 && isatty(STDERR_FILENO)) {}
    void Show(size_t index, const std::string& path) {
        if (!on_) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", index + 1, total_, path.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Before any other line goes to stderr.
    void Clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
};

}  // namespace

int RunDecode(const Options& options, FilterDriver& driver) {
    const bool toFolder =
        options.inputs.size() > 1 || EndsWith(options.output, "/") || IsDirectory(options.output);
    ImageFormat singleFormat = options.format;
    if (toFolder) {
        if (!IsDirectory(options.output) && mkdir(options.output.c_str(), 0777) != 0 && errno != EEXIST) {
            PrintProblem(options.output, std::string("cannot create the folder: ") + std::strerror(errno));
            return kExitUsage;
        }
    } else if (singleFormat == ImageFormat::FromName) {
        std::string lower = Lower(options.output);
        if (EndsWith(lower, ".pam")) {
            singleFormat = ImageFormat::Pam;
        } else if (EndsWith(lower, ".png")) {
            singleFormat = ImageFormat::Png;
        } else {
            std::fprintf(stderr, "pnghost: %s: the output name must end in .png or .pam (or give --format)\n",
                         options.output.c_str());
            return kExitUsage;
        }
    }

    const DriveSettings settings = SettingsFrom(options);
    Progress progress(options.inputs.size());
    int code = kExitDecoded;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& input = options.inputs[i];
        progress.Show(i, input);
        const ImageFormat format = toFolder ? (options.format == ImageFormat::Pam ? ImageFormat::Pam : ImageFormat::Png)
                                            : singleFormat;
        const std::string output = toFolder ? OutputInFolder(options.output, input, format) : options.output;

        RgbaAssembly assembly(PeekIhdrBitDepth(input), options.maxPixels);
        std::string setupError;
        DriveHooks hooks;
        hooks.onEvent = [&](const Event& e, Phase phase) {
            if (phase != Phase::Resume) assembly.OnEvent(e);  // the repeated call's rows are checked, not drawn
        };
        hooks.onImageStart = [&](const BitmapHeader&) { return assembly.Ready(&setupError); };
        FileOutcome out = driver.Run(input, settings, hooks);
        int fileCode = out.exitCode;
        std::string message = out.stoppedByHook && !setupError.empty() ? setupError : out.message;

        if (out.rows > 0 && (out.verdict == Verdict::Decoded || out.verdict == Verdict::Partial)) {
            RgbaView view = assembly.View(out.rows);
            std::string error;
            bool ok = format == ImageFormat::Pam ? WritePam(output, view, &error)
                                                 : WritePng(output, view, ChoosePngLayout(view), &error);
            if (!ok) {
                fileCode = WorseExit(fileCode, kExitUsage);
                if (!message.empty()) message += "; ";
                message += error;
            }
        }
        if (fileCode != kExitDecoded) {
            progress.Clear();
            PrintProblem(input, message);
        }
        code = WorseExit(code, fileCode);
    }
    progress.Clear();
    return code;
}
