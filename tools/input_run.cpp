#include "tools/input_run.h"

#include <cerrno>
#include <cstdio>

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

// --strict: a file pnghost found damaged is not decoded, whatever the filter made of it.
void RefuseDamaged(FileOutcome* out, const FileFacts& facts) {
    if (out->verdict == Verdict::Decoded || out->verdict == Verdict::Partial) out->verdict = Verdict::NotDecoded;
    out->exitCode = WorseExit(out->exitCode, kExitNotDecoded);
    if (!out->message.empty()) out->message += "; ";
    out->message += "damaged (" + std::to_string(facts.damage.size()) +
                    (facts.damage.size() == 1 ? " finding" : " findings") + "), refused with --strict";
}

}  // namespace

void PrintDamage(const std::string& file, const std::vector<Damage>& damage) {
    for (const Damage& d : damage) std::fprintf(stderr, "pnghost: %s: damaged: %s\n", file.c_str(), d.text.c_str());
}

FileOutcome RunInput(FilterDriver& driver, InputBytes* input, const FileFacts& facts, const DriveSettings& settings,
                     const DriveHooks& hooks, bool strict) {
    const std::string& path = input->path;
    if (facts.problem != InputProblem::None) return Refused(path, facts.problemText);
    errno = 0;
    HostIo* io = input->OpenStream();
    FileOutcome out = driver.Run(path, io, settings, hooks);
    const bool refused = out.openCalled && out.openStatus == kStatusBadStream;
    if (refused && !facts.pngSignature && !facts.damagedSignature)
        TellNotPng(&out);
    else if (refused && facts.damagedSignature)
        out.message += "; the PNG signature is damaged";
    else if (facts.truncated && (out.exitCode == kExitNotDecoded || out.exitCode == kExitPartial))
        TellTruncated(&out, facts);
    if (strict && !facts.damage.empty()) RefuseDamaged(&out, facts);
    return out;
}
