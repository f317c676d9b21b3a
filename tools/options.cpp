/*
 * Turns the command line into an Options value, or a one-line message saying why it cannot. A
 * parser walks the words once: the first plain word picks the command from the caller's table,
 * later ones become inputs, and options are looked up in a static table whose setters check and
 * store their values at once. Whether the chosen command accepts those options is judged after the
 * walk, because options may come before the command. A help or version option ends the walk early
 * and skips that judgement. The usage text and the mapping of the XMP mode to filter flags are
 * here too.
 */
#include "tools/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "filter/abi.h"

namespace {

// Decimal digits only: strtoull alone would take leading blanks, a sign (" -1" wraps
// to 2^64 - 1), and read "010" as octal and "0x10" as hexadecimal.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t* out) {
    // Once the first character is a digit, strtoull has no blank or sign left to accept. A null or
    // empty text fails here as well.
    if (!text || *text < '0' || *text > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // "12x" stops at the x, and a value past 64 bits sets ERANGE; both fail with *out untouched,
    // so the setting keeps its earlier value.
    if (errno != 0 || *end != 0 || v > max) return false;
    *out = v;
    return true;
}

// The pointer returned leads into the caller's table and is kept in Options::command, so that
// table must outlive the options.
const CommandSpec* FindCommand(std::span<const CommandSpec> commands, std::string_view name) {
    for (const CommandSpec& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// Whether `command` lists the option of this long name.
bool Takes(const CommandSpec& command, std::string_view longName) {
    for (std::string_view list : command.options)
        while (!list.empty()) {
            // Each list holds names parted by single blanks. For "output format", end is 6 and
            // "output" is compared; the rest, "format", has no blank, so it is compared whole and
            // the list becomes empty. Whole words are compared: "job" does not match "jobs".
            const size_t end = list.find(' ');
            if (list.substr(0, end) == longName) return true;
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
    return false;
}

using Apply = bool (*)(Options* o, const char* value, std::string* error);

// Returning false lets a caller report and leave in one statement. The message is copied into the
// string, so a temporary's c_str() may be passed.
bool Fail(std::string* error, const char* message) {
    *error = message;
    return false;
}

// The setters share one signature so that the option table can point at them. The value is never
// null: a flag receives an empty string.
bool SetFilter(Options* o, const char* v, std::string*) {
    o->filterPath = v;
    return true;
}
bool SetOutput(Options* o, const char* v, std::string* error) {
    if (!*v) return Fail(error, "-o needs a file or folder name");
    // A repeated -o is refused, whereas the other options that take a value let the last one win.
    if (o->outputGiven) return Fail(error, "-o is given twice; a decode has one output");
    o->output = v;
    o->outputGiven = true;
    return true;
}
// One of a few words, each naming a value.
template <typename T>
bool Choose(const char* word, std::initializer_list<std::pair<const char*, T>> choices, T* out) {
    // The match is exact and case-sensitive; without one, *out stays as it was and the caller
    // words the error.
    for (const auto& [name, value] : choices)
        if (std::strcmp(word, name) == 0) {
            *out = value;
            return true;
        }
    return false;
}

bool SetFormat(Options* o, const char* v, std::string* error) {
    if (!Choose(v, {{"png", ImageFormat::Png}, {"pam", ImageFormat::Pam}}, &o->format))
        return Fail(error, "--format takes png or pam");
    return true;
}
bool SetRowsPerCall(Options* o, const char* v, std::string* error) {
    uint64_t n = 0;
    // Parsed into 64 bits first, with the field's own maximum as the limit, so the narrowing cast
    // below loses nothing.
    if (!ParseUnsigned(v, UINT32_MAX, &n)) return Fail(error, "--rows-per-call takes a number from 0 to 4294967295");
    o->rowsPerCall = static_cast<uint32_t>(n);
    return true;
}
bool SetMaxPixels(Options* o, const char* v, std::string* error) {
    if (!ParseUnsigned(v, UINT64_MAX, &o->maxPixels)) return Fail(error, "--max-pixels takes a non-negative number");
    return true;
}
bool SetInflateBudget(Options* o, const char* v, std::string* error) {
    if (!ParseUnsigned(v, UINT64_MAX, &o->inflateBudget))
        return Fail(error, "--inflate-budget takes a non-negative number");
    return true;
}
bool SetTraceBytes(Options* o, const char* v, std::string* error) {
    uint64_t n = 0;
    if (!ParseUnsigned(v, 1u << 20, &n)) return Fail(error, "--bytes takes a number from 0 to 1048576");
    o->traceBytes = static_cast<uint32_t>(n);
    return true;
}
bool SetJobs(Options* o, const char* v, std::string* error) {
    uint64_t n = 0;
    // ParseUnsigned has an upper limit but no lower one, so zero is turned away separately.
    if (!ParseUnsigned(v, 1024, &n) || n == 0) return Fail(error, "-j takes a number from 1 to 1024");
    o->jobs = static_cast<uint32_t>(n);
    return true;
}
bool SetXmp(Options* o, const char* v, std::string* error) {
    if (!Choose(v, {{"raw", XmpMode::Raw}, {"properties", XmpMode::Properties}, {"off", XmpMode::Off}}, &o->xmp))
        return Fail(error, "--xmp takes raw, properties or off");
    return true;
}
// These flags return the value just assigned, which is true and so also means success.
bool SetBreakAfterSection(Options* o, const char*, std::string*) { return o->breakAfterSection = true; }
bool SetResumeCheck(Options* o, const char*, std::string*) { return o->resumeCheck = true; }
bool SetJson(Options* o, const char*, std::string*) { return o->json = true; }
bool SetStrict(Options* o, const char*, std::string*) { return o->strict = true; }
bool SetSync(Options* o, const char*, std::string*) { return o->sync = true; }
bool SetNoProgress(Options* o, const char*, std::string*) {
    // Assigning and returning in one expression, as the flags above do, would give false here and
    // read as a failure without a message.
    o->progress = false;
    return true;
}
bool SetQuiet(Options* o, const char*, std::string*) {
    // Quiet includes no progress line, so it changes two settings.
    o->progress = false;
    return o->quiet = true;
}

// Which commands take an option is for the commands to say (CommandSpec::options).
struct OptionEntry {
    // Also the name compared with the words of CommandSpec::options, so a rename must be made in
    // both places.
    const char* longName;  // without the leading "--"
    char shortName;        // 0: none
    bool takesValue;
    Apply apply;           // null: the option only selects a command
    // --help, --version: the command it selects; the rest of the line is not read.
    const char* selects;
};
// An entry has either a setter or a command to select; Apply tests the latter first and would
// otherwise call a null setter. The version entry selects a command whose name itself begins with
// dashes.
const OptionEntry kOptions[] = {
    {"filter", 0, true, SetFilter, nullptr},
    {"output", 'o', true, SetOutput, nullptr},
    {"format", 0, true, SetFormat, nullptr},
    {"rows-per-call", 0, true, SetRowsPerCall, nullptr},
    {"max-pixels", 0, true, SetMaxPixels, nullptr},
    {"inflate-budget", 0, true, SetInflateBudget, nullptr},
    {"bytes", 0, true, SetTraceBytes, nullptr},
    {"jobs", 'j', true, SetJobs, nullptr},
    {"xmp", 0, true, SetXmp, nullptr},
    {"break-after-section", 0, false, SetBreakAfterSection, nullptr},
    {"resume-check", 0, false, SetResumeCheck, nullptr},
    {"json", 0, false, SetJson, nullptr},
    {"strict", 0, false, SetStrict, nullptr},
    {"sync", 0, false, SetSync, nullptr},
    {"no-progress", 0, false, SetNoProgress, nullptr},
    {"quiet", 'q', false, SetQuiet, nullptr},
    {"help", 'h', false, nullptr, "help"},
    {"version", 0, false, nullptr, "--version"},
};

const OptionEntry* FindLong(const std::string& name) {
    for (const auto& s : kOptions)
        if (name == s.longName) return &s;
    return nullptr;
}
// Entries without a short name hold 0, which never matches: the word has at least two characters
// when this is called, and none of them is a terminator.
const OptionEntry* FindShort(char c) {
    for (const auto& s : kOptions)
        if (s.shortName == c) return &s;
    return nullptr;
}

// Reads the command line word by word; the words after the command are its inputs.
class Parser {
public:
    // Keeps pointers and a span without copying what they refer to, so the arguments must outlive
    // the parser.
    Parser(int argc, char** argv, std::span<const CommandSpec> commands, Options* o, std::string* error)
        : argc_(argc), argv_(argv), commands_(commands), o_(o), error_(error) {}

    // False with a message; `*done` when an option ended the reading (--help, --version).
    bool Run(bool* done) {
        bool onlyInputs = false;
        // The index is a member because Apply moves it forward when an option takes the next word
        // as its value.
        for (i_ = 1; i_ < argc_; ++i_) {
            const std::string word = argv_[i_];
            bool ok = true, ends = false;
            // The order of these tests matters: a lone "-" is an input and has to be caught before
            // the dash tests, and "--" before Long, which would look up an empty name. After "--"
            // the first plain word can still be the command, so "-- decode -x" decodes a file
            // named -x.
            if (onlyInputs || word == "-" || word.empty() || word[0] != '-')
                ok = Positional(word);
            else if (word == "--")
                onlyInputs = true;
            else if (word.compare(0, 2, "--") == 0)
                ok = Long(word, &ends);
            else
                ok = Short(word, &ends);
            if (!ok) return false;
            if (ends) {
                *done = true;
                return true;
            }
        }
        return true;
    }
    bool haveCommand() const { return o_->command != nullptr; }
    // Each option given, as the line spelled it.
    struct Given {
        // Points into the static table, so it stays valid after the parser is gone.
        const OptionEntry* option;
        std::string shown;
    };
    const std::vector<Given>& given() const { return given_; }

private:
    bool Positional(const std::string& word) {
        if (haveCommand()) {
            o_->inputs.push_back(word);
            return true;
        }
        // A word with a leading dash, such as a lone "-" before any command, is not looked up.
        // That keeps a command named with dashes reachable through its option alone.
        o_->command = word[0] != '-' ? FindCommand(commands_, word) : nullptr;
        if (!o_->command) return Fail(error_, ("unknown command " + word).c_str());
        return true;
    }
    // --name, --name VALUE, --name=VALUE
    bool Long(const std::string& word, bool* ends) {
        const size_t eq = word.find('=');
        // For "--jobs=4", eq is 6, the name is the 4 characters from position 2, and the value
        // starts at position 7. The first "=" splits, so "--output=a=b" gives "a=b".
        const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionEntry* option = FindLong(name);
        if (!option) return Fail(error_, ("unknown option " + word).c_str());
        if (!option->takesValue && eq != std::string::npos)
            return Fail(error_, ("--" + name + " takes no value").c_str());
        // "--output=" gives an empty value, not a null one, so the next word is not taken in its
        // place.
        const char* value = eq != std::string::npos ? argv_[i_] + eq + 1 : nullptr;
        return Apply(*option, "--" + name, value, ends);
    }
    // -x, -x VALUE, -xVALUE
    bool Short(const std::string& word, bool* ends) {
        const OptionEntry* option = FindShort(word[1]);
        if (!option) return Fail(error_, ("unknown option " + word).c_str());
        // Short flags cannot be joined: "-qh" is refused as unknown instead of being read as two
        // options.
        if (!option->takesValue && word.size() > 2) return Fail(error_, ("unknown option " + word).c_str());
        // "-j4" gives "4". An equals sign is not skipped here, so "-j=4" hands "=4" to the setter,
        // which rejects it.
        const char* value = word.size() > 2 ? argv_[i_] + 2 : nullptr;
        return Apply(*option, word.substr(0, 2), value, ends);
    }
    bool Apply(const OptionEntry& option, const std::string& shown, const char* value, bool* ends) {
        if (option.takesValue && !value) {
            if (i_ + 1 >= argc_) return Fail(error_, (shown + " needs a value").c_str());
            // The next word is taken whatever it looks like: "-o -" names standard output, and "-o
            // --json" an output called --json.
            value = argv_[++i_];
        }
        given_.push_back({&option, shown});
        if (option.selects) {
            *ends = true;
            // Replaces a command already chosen, so "decode --help" shows the help. If the table
            // lacks the name, the option is reported as unknown.
            o_->command = FindCommand(commands_, option.selects);
            return o_->command || Fail(error_, ("unknown option " + shown).c_str());
        }
        return option.apply(o_, value ? value : "", error_);
    }

    int argc_;
    char** argv_;
    std::span<const CommandSpec> commands_;
    Options* o_;
    std::string* error_;
    int i_ = 1;
    std::vector<Given> given_;
};

bool CheckInputs(const Options& o, std::string* error) {
    size_t stdinInputs = 0;
    // The comparison adds 0 or 1. A "-" given after "--" counts too, since inputs are compared by
    // their text alone.
    for (const std::string& in : o.inputs) stdinInputs += in == kStdinName;
    if (stdinInputs > 1) return Fail(error, "- (standard input) is given twice; it can be read once");
    return true;
}

// What the command accepts, once the whole line is read.
bool CheckCommand(const Options& o, const std::vector<Parser::Given>& given, std::string* error) {
    // Needs a command already chosen; ParseOptions makes sure of that before calling.
    const CommandSpec& command = *o.command;
    const std::string_view name = command.name;
    for (const auto& g : given)
        if (!Takes(command, g.option->longName)) {
            // -o and --output share one table entry, so testing the short name covers both
            // spellings.
            if (g.option->shortName == 'o' && (name == "info" || name == "trace"))
                return Fail(error, "-o is for decode; info and trace write to standard output");
            return Fail(error, (std::string(name) + " does not take " + g.shown).c_str());
        }
    if (!CheckInputs(o, error)) return false;
    // The command's own check is optional and runs last, when options and inputs have passed the
    // general ones.
    return !command.check || command.check(o, error);
}

}  // namespace

std::string UsageText(std::span<const CommandSpec> commands) {
    std::string text = "usage: pnghost COMMAND [options] [--] [FILE...]\n"
                       "commands:\n";
    // A command without usage text is left out of the list but can still be run.
    for (const CommandSpec& c : commands)
        if (c.usage) text += c.usage;
    // Defaults and limits are literal text here, so changing one elsewhere means changing this
    // wording as well.
    return text +
           "  an input - is standard input (read into memory; decode it to -o FILE or -o -)\n"
           "options:\n"
           "  --filter PATH               the filter library (default: next to pnghost)\n"
           "  -o, --output OUT            decode: output file, a folder (existing or ending in '/'),\n"
           "                              or - for standard output (PAM unless --format png)\n"
           "  --format png|pam            decode: output format (default: from OUT's name; png for folders)\n"
           "  -j, --jobs N                decode: N files at once (default: the CPUs this process may\n"
           "                              use, fewer when their pixel caps do not fit in memory)\n"
           "  --no-progress               decode: no progress line on the terminal\n"
           "  -q, --quiet                 decode: no progress line and no summary line\n"
           "  --sync                      decode: exit 0 also means every output is on the disk\n"
           "                              (one sync of each output file system, at the end)\n"
           "  --rows-per-call N           end each read call after N rows (0: all rows in one call)\n"
           "  --break-after-section       set host option 338781 to 1\n"
           "  --resume-check              read again from a saved middle read call and compare\n"
           "  --max-pixels N              refuse images of more than N pixels (default 268435456)\n"
           "  --inflate-budget BYTES      inflate image data in one go up to this size (default\n"
           "                              67108864; 0: always stream in bounded memory)\n"
           "  --xmp raw|properties|off    how the filter hands over an XMP packet (default raw)\n"
           "  --strict                    damage found in a file (CRC, chunks, zlib, filter types) is\n"
           "                              exit 1, and decode writes nothing for it\n"
           "  --json                      info: one JSON object per file\n"
           "  --bytes N                   trace: row bytes shown per line (default 8)\n"
           "  --version                   print the version\n"
           "  -h, --help                  print this help\n"
           "  --                          every later word is an input file\n"
           "exit codes: 0 decoded, 1 not decoded (or damaged, with --strict), 2 usage, input or\n"
           "            output error, 3 early end or bail-out, 4 decoded but not to be trusted:\n"
           "            damage found (pnghost's own checks) or a resume check mismatch;\n"
           "            129, 130, 135, 141, 143: ended by SIGHUP, SIGINT, SIGBUS (an input\n"
           "            truncated while it was read), SIGPIPE, SIGTERM\n";
}

// Off yields 0, neither flag set.
uint32_t XmpFlags(XmpMode mode) {
    switch (mode) {
        case XmpMode::Raw: return kFileFlagXmpRawData;
        case XmpMode::Properties: return kFileFlagXmpProperties;
        case XmpMode::Off: break;
    }
    return 0;
}

bool ParseOptions(int argc, char** argv, std::span<const CommandSpec> commands, Options* o, std::string* error) {
    Parser parser(argc, argv, commands, o, error);
    bool done = false;
    if (!parser.Run(&done)) return false;
    // --version prints one line and takes nothing with it: another word is a mistake.
    if (done && o->command && o->command->run && std::string_view(o->command->name) == "--version" && argc != 2)
        return Fail(error, "--version takes no other word");
    // Options read before --help were checked for their values but not against a command: "info
    // --jobs 2 --help" passes, while "--jobs 0 --help" has already failed in the setter.
    if (done) return true;
    // Reached with an empty line, or with options and no command word.
    if (!parser.haveCommand()) return Fail(error, "no command given");
    return CheckCommand(*o, parser.given(), error);
}
