// pnghost: the command-line host. Loads the filter with dlopen, as any host would,
// and drives it file by file.
#include <cstdio>
#include <string>

#include "host/inflate_pool.h"
#include "host/whole_inflate.h"
#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/filter_driver.h"
#include "tools/options.h"
#include "tools/standard_output.h"

namespace {

int Run(const Options& options) {
    if (options.command == Command::Help) {
        std::fputs(UsageText(), stdout);
        return kExitDecoded;
    }
    if (options.command == Command::Version) {
        std::printf("pnghost %s\n", PNGF_VERSION);
        return kExitDecoded;
    }
    SetWholeInflateBudget(options.inflateBudget);
    // info and trace read their files on this thread; decode's jobs bind their own.
    InflatePool pool;
    InflatePoolScope poolBound(&pool);
    FilterDriver driver;
    std::string error;
    if (!driver.Load(options.filterPath, &error)) {
        std::fprintf(stderr, "pnghost: cannot load the filter: %s\n", error.c_str());
        return kExitUsage;
    }
    switch (options.command) {
        case Command::Decode: return RunDecode(options, driver);
        case Command::Info: return RunInfo(options, driver);
        case Command::Trace: return RunTrace(options, driver);
        case Command::FilterInfo: return RunFilterInfo(options, driver);
        case Command::Help:
        case Command::Version: break;
    }
    return kExitDecoded;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "pnghost: %s; try 'pnghost --help'\n", error.c_str());
        return kExitUsage;
    }
    int code = Run(options);
    if (!CloseStdout(&error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        code = WorseExit(code, kExitUsage);
    }
    return code;
}
