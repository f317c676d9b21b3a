#include "tools/input_run.h"

#include <cstdio>

#include "tools/exit_codes.h"
#include "tools/image_data_check.h"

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
    out->message += "the file is truncated: it ends " + facts.scan.truncatedWhere;
}

// --strict: a file pnghost found damaged is not decoded, whatever the filter made of it.
void RefuseDamaged(FileOutcome* out, const FileFacts& facts) {
    if (out->verdict == Verdict::Decoded || out->verdict == Verdict::Partial) out->verdict = Verdict::NotDecoded;
    out->exitCode = WorseExit(out->exitCode, kExitNotDecoded);
    if (!out->message.empty()) out->message += "; ";
    out->message += "damaged (" + std::to_string(facts.damage.size()) +
                    (facts.damage.size() == 1 ? " finding" : " findings") + "), refused with --strict";
}

// The findings are told on lines of their own; the code tells a script.
void TellDamaged(FileOutcome* out, const FileFacts&) {
    if (out->verdict == Verdict::Decoded || out->verdict == Verdict::Partial)
        out->exitCode = WorseExit(out->exitCode, kExitDamaged);
}

// The image data's findings in file order: at the first IDAT chunk those met in the
// data, after everything else those of how the data ended.
void JoinDataFindings(FileFacts* facts, ImageDataCheck& check) {
    std::vector<Damage> inData, atEnd;
    check.Finish(&inData, &atEnd);
    std::vector<Damage>& d = facts->damage;
    const size_t at = std::min(facts->scan.dataAt, d.size());
    d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), inData.begin(), inData.end());
    d.insert(d.end(), atEnd.begin(), atEnd.end());
}

class WatchScope {
public:
    explicit WatchScope(InflateWatch* w) : before_(SetInflateWatch(w)) {}
    ~WatchScope() { SetInflateWatch(before_); }
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;

private:
    InflateWatch* before_;
};

}  // namespace

void PrintDamage(const std::string& file, const std::vector<Damage>& damage) {
    for (const Damage& d : damage) std::fprintf(stderr, "pnghost: %s: damaged: %s\n", file.c_str(), d.text.c_str());
}

FileOutcome RunInput(FilterDriver& driver, const InputBytes& input, FileFacts* facts, const DriveSettings& settings,
                     const DriveHooks& hooks, bool strict) {
    const std::string& path = input.path();
    if (facts->problem != InputProblem::None) return Refused(path, facts->problemText);
    ImageDataCheck check(facts->haveIhdr ? &facts->ihdr : nullptr, input.bytes(), facts->scan.imageData);
    FileOutcome out;
    {
        WatchScope watched(&check);
        out = driver.Run(path, input.OpenStream(), settings, hooks);
    }
    JoinDataFindings(facts, check);
    out.inflatedBytes = check.inflated();
    const bool refused = out.openCalled && out.openStatus == kStatusBadStream;
    if (refused && !facts->pngSignature && !facts->damagedSignature)
        TellNotPng(&out);
    else if (refused && facts->damagedSignature)
        out.message += "; the PNG signature is damaged";
    else if (out.openCalled && out.openStatus != kStatusOk && !facts->scan.ihdrFault.empty())
        out.message += " (" + facts->scan.ihdrFault + ")";
    else if (facts->truncated() && (out.exitCode == kExitNotDecoded || out.exitCode == kExitPartial))
        TellTruncated(&out, *facts);
    if (!facts->damage.empty()) (strict ? RefuseDamaged : TellDamaged)(&out, *facts);
    return out;
}
