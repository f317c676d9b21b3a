// The table of pnghost's commands (adding one is an entry here and the function that
// does its work), and what the commands share.
#include "tools/commands.h"

#include <cstdio>

#include "tools/exit_codes.h"

// The xmp option turns into file flags through XmpFlags; the other fields are copied unchanged.
DriveSettings SettingsFrom(const Options& o) {
    DriveSettings s;
    s.rowsPerCall = o.rowsPerCall;
    s.breakAfterSection = o.breakAfterSection;
    s.resumeCheck = o.resumeCheck;
    s.maxPixels = o.maxPixels;
    s.fileFlags = XmpFlags(o.xmp);
    return s;
}

void PrintProblem(const std::string& file, const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "pnghost: %s: %s\n", file.c_str(), message.c_str());
}

namespace {

// Shares CheckDecode's signature so that the table can hold either; error is written only when the
// result is false.
bool NeedsInputs(const Options& o, std::string* error) {
    if (!o.inputs.empty()) return true;
    *error = "this command needs at least one input file";
    return false;
}

// Reads the name through o.command, so the command must be set before this check runs.
bool TakesNoInputs(const Options& o, std::string* error) {
    if (o.inputs.empty()) return true;
    *error = std::string(o.command->name) + " takes no input file";
    return false;
}

// The text is built from Commands(), the table that also holds this function, and needs no driver.
int RunHelp(const Options&) {
    std::fputs(UsageText(Commands()).c_str(), stdout);
    return kExitDecoded;
}

int RunVersion(const Options&) {
    std::printf("pnghost %s\n", PNGF_VERSION);
    return kExitDecoded;
}

// The options of every command that drives files through the filter.
constexpr std::string_view kDriving =
    "filter rows-per-call max-pixels inflate-budget xmp break-after-section resume-check strict";

// After the name and the accepted options come the check of the parsed options and two run
// functions, of which each entry sets one: the first kind takes the FilterDriver, the second only
// the options. An option added to kDriving is accepted by decode, info and trace alike.
const CommandSpec kCommands[] = {
    {"decode", {kDriving, "output format jobs no-progress quiet sync"}, CheckDecode, RunDecode, nullptr,
     "  decode IN.png... -o OUT     decode through the filter; OUT.png, OUT.pam, DIR/ or -\n"},
    {"info", {kDriving, "json"}, NeedsInputs, RunInfo, nullptr,
     "  info IN.png... [--json]     what the filter reported for each file\n"},
    {"trace", {kDriving, "bytes"}, NeedsInputs, RunTrace, nullptr,
     "  trace IN.png...             every host call in order, one line each\n"},
    {"filter-info", {"filter"}, TakesNoInputs, RunFilterInfo, nullptr,
     "  filter-info                 the filter's VwGetInfo answers\n"},
    {"help", {}, nullptr, nullptr, RunHelp, nullptr},
    {"--version", {}, nullptr, nullptr, RunVersion, nullptr},
};

}  // namespace

// The span views a static array, so it stays valid after the call.
std::span<const CommandSpec> Commands() { return kCommands; }
