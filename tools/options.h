// The command line of pnghost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class FilterDriver;
struct Options;

enum class XmpMode { Off, Raw, Properties };
enum class ImageFormat { FromName, Png, Pam };

// One pnghost command. Its entry in the table (Commands(), commands.cpp) is all that
// names it: the parser, the checks, --help and main read the table.
struct CommandSpec {
    // The word that selects it; one that starts with '-' is selected by that option
    // alone (--version), never by a word of the line.
    const char* name;
    // The long names of the options it takes, space-separated: a list several commands
    // share, and its own. --help and --version end the line wherever they stand.
    std::string_view options[2];
    // What it needs of the inputs and options once the whole line is read; false with
    // a message. Null: nothing.
    bool (*check)(const Options& o, std::string* error);
    // Its work, returning the exit code: `drive` with the filter loaded for it, or
    // `run`, which needs no filter.
    int (*drive)(const Options& o, FilterDriver& driver);
    int (*run)(const Options& o);
    const char* usage;  // its lines under "commands:" in --help; null: not listed
};

struct Options {
    const CommandSpec* command = nullptr;  // set by a successful ParseOptions
    std::vector<std::string> inputs;
    std::string output;      // -o: a file, a folder (existing or ending in '/'), or "-" for stdout
    bool outputGiven = false;
    std::string filterPath;  // --filter; empty: next to the executable
    ImageFormat format = ImageFormat::FromName;
    uint32_t rowsPerCall = 0;
    bool breakAfterSection = false;
    bool resumeCheck = false;
    uint64_t maxPixels = uint64_t{1} << 28;
    // Image data whose decompressed bytes fit this are inflated in one go (faster, at
    // the price of holding them); larger data stream through bounded cursors.
    uint64_t inflateBudget = uint64_t{64} << 20;
    XmpMode xmp = XmpMode::Raw;
    bool json = false;
    uint32_t traceBytes = 8;  // row bytes a trace line shows
    uint32_t jobs = 0;        // decode: files decoded at once; 0: as many as the CPUs and memory allow
    bool strict = false;      // damage pnghost finds in a file makes it exit 1
    bool sync = false;        // decode: outputs synced to the disk before exit 0
    bool progress = true;     // decode: the progress line of a batch, on a terminal
    bool quiet = false;       // decode: no progress line and no summary line
};

// The name standing for standard output in -o, and for standard input among the inputs.
inline constexpr const char* kStdoutName = "-";
inline constexpr const char* kStdinName = "-";

// False with a message when the command line is not usable: one line naming the
// problem, without the hint to --help that the caller adds.
bool ParseOptions(int argc, char** argv, std::span<const CommandSpec> commands, Options* options,
                  std::string* error);
std::string UsageText(std::span<const CommandSpec> commands);
// HostFileInfo flag bits for the chosen XMP mode.
uint32_t XmpFlags(XmpMode mode);
