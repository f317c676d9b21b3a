#include "tools/input_run.h"

#include "tools/exit_codes.h"

namespace {

FileOutcome Refused(const std::string& path, const std::string& message) {
    FileOutcome out;
    out.path = path;
    out.verdict = Verdict::IoError;
    out.exitCode = kExitUsage;
    out.message = message;
    return out;
}

// The filter never examines the signature, so a damaged one alone refuses nothing;
// a file with nothing of one that the filter refuses is simply not PNG.
void TellNotPng(FileOutcome* out) {
    out->verdict = Verdict::IoError;
    out->exitCode = kExitUsage;
    out->message = "not a PNG file (no PNG signature; " + out->message + ")";
}

void TellTruncated(FileOutcome* out, const FileFacts& facts) {
    if (!out->message.empty()) out->message += "; ";
    out->message += "the file is truncated: it ends " + facts.truncatedWhere;
}

}  // namespace

FileOutcome RunInput(FilterDriver& driver, const std::string& path, const FileFacts& facts,
                     const DriveSettings& settings, const DriveHooks& hooks) {
    if (facts.problem != InputProblem::None) return Refused(path, facts.problemText);
    FileOutcome out = driver.Run(path, settings, hooks);
    const bool refused = out.openCalled && out.openStatus == kStatusBadStream;
    if (refused && !facts.pngSignature && !facts.damagedSignature)
        TellNotPng(&out);
    else if (refused && facts.damagedSignature)
        out.message += "; the PNG signature is damaged";
    else if (facts.truncated && (out.exitCode == kExitNotDecoded || out.exitCode == kExitPartial))
        TellTruncated(&out, facts);
    return out;
}
