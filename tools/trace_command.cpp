// Every host call in order, one line each, with the entry points around them.
// Nothing in a trace depends on where things lie in memory: the host and the
// streams are named by ids, so two traces of one file diff clean.
#include <cinttypes>
#include <cstdio>

#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/input_run.h"
#include "tools/standard_output.h"
#include "tools/trace_format.h"

namespace {

constexpr const char* kHostId = "host#1";

// A user word as the trace shows it: the host's own by its id, anything else by value.
std::string UserWord(uint64_t word, uint64_t hostWord) {
    if (word == hostWord) return kHostId;
    char b[32];
    std::snprintf(b, sizeof b, "0x%" PRIx64, word);
    return b;
}

void PrintEntry(const EntryNote& n) {
    std::string call = n.readCall >= 0 ? " #" + std::to_string(n.readCall) : "";
    if (!n.done)
        std::printf("> %s%s\n", n.name, call.c_str());
    else if (n.hasResult)
        std::printf("< %s%s = %u\n", n.name, call.c_str(), n.result);
    else
        std::printf("< %s%s\n", n.name, call.c_str());
}

}  // namespace

int RunTrace(const Options& options, FilterDriver& driver) {
    const uint64_t u1 = driver.UserWord1(), u2 = driver.UserWord2();
    std::printf("# setup: VwGetRtns, VwAllocProc, VwLocalUp, VwSetSoRtn per routine, VwSetUser(%s, 0x%" PRIx64
                ")\n",
                kHostId, u2);
    DriveHooks hooks;
    hooks.onEntry = PrintEntry;
    hooks.onEvent = [&](const Event& e, Phase) {
        std::string line = FormatEvent(e, options.traceBytes);
        if (e.u1 != u1 || e.u2 != u2)
            line += " [user words " + UserWord(e.u1, u1) + ", " + UserWord(e.u2, u1) + "]";
        std::printf("  %s\n", line.c_str());
    };
    const DriveSettings settings = SettingsFrom(options);
    int code = kExitDecoded;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& path = options.inputs[i];
        // Each file gets a base stream of its own, numbered in input order.
        std::printf("# file %s on io#%zu\n", path.c_str(), i + 1);
        InputBytes input(path);
        FileFacts facts = ReadFileFacts(&input, StdinLimit(options.maxPixels));
        FileOutcome out = RunInput(driver, input, &facts, settings, hooks, options.strict);
        std::printf("# %s: %s, %" PRIu64 " rows in %u read call%s%s%s\n", path.c_str(), VerdictName(out.verdict),
                    out.rows, out.readCalls, out.readCalls == 1 ? "" : "s", out.message.empty() ? "" : "; ",
                    out.message.c_str());
        std::string error;
        if (!FlushStdout(&error)) return kExitUsage;  // told once, when standard output is closed
        PrintDamage(path, facts.damage);
        if (out.exitCode != kExitDecoded) PrintProblem(path, out.message);
        code = WorseExit(code, out.exitCode);
    }
    std::printf("> VwFreeProc\n");
    driver.Finish();
    std::printf("< VwFreeProc\n");
    return code;
}
