#include "tools/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filter/abi.h"

namespace {

bool ParseUnsigned(const char* text, uint64_t max, uint64_t* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != 0 || v > max) return false;
    *out = v;
    return true;
}

bool CommandOf(const std::string& word, Command* out) {
    static const struct {
        const char* name;
        Command command;
    } commands[] = {
        {"decode", Command::Decode},          {"info", Command::Info},       {"trace", Command::Trace},
        {"filter-info", Command::FilterInfo}, {"help", Command::Help},
    };
    for (const auto& c : commands)
        if (word == c.name) {
            *out = c.command;
            return true;
        }
    return false;
}

}  // namespace

const char* UsageText() {
    return "usage: pnghost COMMAND [options] [FILE...]\n"
           "commands:\n"
           "  decode IN.png... -o OUT     decode through the filter; OUT.png, OUT.pam, or DIR/\n"
           "  info IN.png... [--json]     what the filter reported for each file\n"
           "  trace IN.png...             every host call in order, one line each\n"
           "  filter-info                 the filter's VwGetInfo answers\n"
           "options:\n"
           "  --filter PATH               the filter library (default: next to pnghost)\n"
           "  -o, --output OUT            output file, or a folder ending in '/'\n"
           "  --format png|pam            output format (default: from OUT's name; png for folders)\n"
           "  --rows-per-call N           end each read call after N rows (0: all rows in one call)\n"
           "  --break-after-section       set host option 338781 to 1\n"
           "  --resume-check              read again from a saved middle read call and compare\n"
           "  --max-pixels N              refuse images of more than N pixels (default 268435456)\n"
           "  --inflate-budget BYTES      inflate image data in one go up to this size (default\n"
           "                              67108864; 0: always stream in bounded memory)\n"
           "  --xmp raw|properties|off    how the filter hands over an XMP packet (default raw)\n"
           "  --json                      info: one JSON object per file\n"
           "  --bytes N                   trace: row bytes shown per line (default 8)\n"
           "exit codes: 0 decoded, 1 not decoded, 2 usage or I/O error,\n"
           "            3 early end or bail-out, 4 resume check mismatch\n";
}

uint32_t XmpFlags(XmpMode mode) {
    switch (mode) {
        case XmpMode::Raw: return kFileFlagXmpRawData;
        case XmpMode::Properties: return kFileFlagXmpProperties;
        case XmpMode::Off: break;
    }
    return 0;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
    bool haveCommand = false;
    auto value = [&](int& i, const char* name) -> const char* {
        if (i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        uint64_t n = 0;
        if (a == "-h" || a == "--help") {
            o->command = Command::Help;
            return true;
        } else if (a == "--filter") {
            const char* v = value(i, "--filter");
            if (!v) return false;
            o->filterPath = v;
        } else if (a == "-o" || a == "--output") {
            const char* v = value(i, "-o");
            if (!v) return false;
            o->output = v;
        } else if (a == "--format") {
            const char* v = value(i, "--format");
            if (!v) return false;
            if (std::strcmp(v, "png") == 0)
                o->format = ImageFormat::Png;
            else if (std::strcmp(v, "pam") == 0)
                o->format = ImageFormat::Pam;
            else {
                *error = "--format takes png or pam";
                return false;
            }
        } else if (a == "--rows-per-call") {
            const char* v = value(i, "--rows-per-call");
            if (!v) return false;
            if (!ParseUnsigned(v, UINT32_MAX, &n)) {
                *error = "--rows-per-call takes a number from 0 to 4294967295";
                return false;
            }
            o->rowsPerCall = static_cast<uint32_t>(n);
        } else if (a == "--max-pixels") {
            const char* v = value(i, "--max-pixels");
            if (!v) return false;
            if (!ParseUnsigned(v, UINT64_MAX, &n)) {
                *error = "--max-pixels takes a non-negative number";
                return false;
            }
            o->maxPixels = n;
        } else if (a == "--inflate-budget") {
            const char* v = value(i, "--inflate-budget");
            if (!v) return false;
            if (!ParseUnsigned(v, UINT64_MAX, &n)) {
                *error = "--inflate-budget takes a non-negative number";
                return false;
            }
            o->inflateBudget = n;
        } else if (a == "--bytes") {
            const char* v = value(i, "--bytes");
            if (!v) return false;
            if (!ParseUnsigned(v, 1u << 20, &n)) {
                *error = "--bytes takes a number from 0 to 1048576";
                return false;
            }
            o->traceBytes = static_cast<uint32_t>(n);
        } else if (a == "--xmp") {
            const char* v = value(i, "--xmp");
            if (!v) return false;
            if (std::strcmp(v, "raw") == 0)
                o->xmp = XmpMode::Raw;
            else if (std::strcmp(v, "properties") == 0)
                o->xmp = XmpMode::Properties;
            else if (std::strcmp(v, "off") == 0)
                o->xmp = XmpMode::Off;
            else {
                *error = "--xmp takes raw, properties or off";
                return false;
            }
        } else if (a == "--break-after-section") {
            o->breakAfterSection = true;
        } else if (a == "--resume-check") {
            o->resumeCheck = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (!haveCommand) {
            if (!CommandOf(a, &o->command)) {
                *error = "unknown command " + a;
                return false;
            }
            haveCommand = true;
        } else {
            o->inputs.push_back(a);
        }
    }
    if (!haveCommand) {
        *error = "no command given";
        return false;
    }
    switch (o->command) {
        case Command::Decode:
            if (o->inputs.empty()) {
                *error = "decode needs at least one input file";
                return false;
            }
            if (o->output.empty()) {
                *error = "decode needs -o OUT";
                return false;
            }
            break;
        case Command::Info:
        case Command::Trace:
            if (o->inputs.empty()) {
                *error = "this command needs at least one input file";
                return false;
            }
            break;
        case Command::FilterInfo:
            if (!o->inputs.empty()) {
                *error = "filter-info takes no input file";
                return false;
            }
            break;
        case Command::Help: break;
    }
    return true;
}
