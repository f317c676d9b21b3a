// Every host call in order, one line each, with the entry points around them.
#include <cinttypes>
#include <cstdio>

#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/trace_format.h"

int RunTrace(const Options& options, FilterDriver& driver) {
    const uint64_t u1 = driver.UserWord1(), u2 = driver.UserWord2();
    std::printf("# setup: VwGetRtns, VwAllocProc, VwLocalUp, VwSetSoRtn per routine, VwSetUser(0x%" PRIx64
                ", 0x%" PRIx64 ")\n",
                u1, u2);
    DriveHooks hooks;
    hooks.onEntry = [](const EntryNote& n) {
        std::string call = n.readCall >= 0 ? " #" + std::to_string(n.readCall) : "";
        if (!n.done)
            std::printf("> %s%s\n", n.name, call.c_str());
        else if (n.hasResult)
            std::printf("< %s%s = %u\n", n.name, call.c_str(), n.result);
        else
            std::printf("< %s%s\n", n.name, call.c_str());
    };
    hooks.onEvent = [&](const Event& e, Phase) {
        std::string line = FormatEvent(e, options.traceBytes);
        if (e.u1 != u1 || e.u2 != u2) {
            char b[64];
            std::snprintf(b, sizeof b, " [user words 0x%" PRIx64 ", 0x%" PRIx64 "]", e.u1, e.u2);
            line += b;
        }
        std::printf("  %s\n", line.c_str());
    };
    const DriveSettings settings = SettingsFrom(options);
    int code = kExitDecoded;
    for (const std::string& path : options.inputs) {
        std::printf("# file %s\n", path.c_str());
        FileOutcome out = driver.Run(path, settings, hooks);
        std::printf("# %s: %s, %" PRIu64 " rows in %u read call%s%s%s\n", path.c_str(), VerdictName(out.verdict),
                    out.rows, out.readCalls, out.readCalls == 1 ? "" : "s", out.message.empty() ? "" : "; ",
                    out.message.c_str());
        std::fflush(stdout);
        if (out.exitCode != kExitDecoded) PrintProblem(path, out.message);
        code = WorseExit(code, out.exitCode);
    }
    std::printf("> VwFreeProc\n");
    driver.Finish();
    std::printf("< VwFreeProc\n");
    return code;
}
