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
    const CommandSpec& command = *options.command;
    if (command.run) return command.run(options);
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
    return command.drive(options, driver);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, Commands(), &options, &error)) {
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
