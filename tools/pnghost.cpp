// pnghost: the command-line host. Loads the filter with dlopen, as any host would.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/filter_api.h"

namespace {

std::string DefaultFilterPath() {
    char self[4096];
    // readlink adds no terminating zero, so one byte of the buffer is held back for the one stored
    // at self[n].
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "libpngfilter.so";
    self[n] = 0;
    std::string dir(self);
    // Keeps the trailing slash: "/opt/x/pnghost" gives "/opt/x/". Without any slash, npos + 1
    // wraps to 0 and the directory is empty.
    dir = dir.substr(0, dir.rfind('/') + 1);
    return dir + "libpngfilter.so";
}

int PrintFilterInfo(const FilterApi& api) {
    FilterInstance* instance = api.allocProc();
    if (!instance) {
        std::fprintf(stderr, "pnghost: the filter could not allocate an instance\n");
        return 1;
    }
    for (uint16_t id = 1; id <= 13; ++id) {
        // Cleared for each id, so a call that writes nothing prints as 0 or an empty string, not
        // as the previous answer.
        unsigned char answer[32] = {};
        uint32_t ok = api.getInfo(answer, id);
        if (id == 8 || id == 9) {
            std::printf("info %u: \"%s\"\n", id, reinterpret_cast<char*>(answer));
        } else if (id >= 12) {
            uint32_t v;
            // The answer is a byte array; memcpy reads a number from it without breaking alignment
            // or aliasing rules.
            std::memcpy(&v, answer, 4);
            std::printf("info %u: 0x%08x\n", id, v);
        } else {
            uint16_t v;
            std::memcpy(&v, answer, 2);
            std::printf("info %u: %u%s\n", id, v, ok ? "" : " (refused)");
        }
    }
    api.freeProc(instance);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string filterPath = DefaultFilterPath();
    // The inner ++i steps over the option's value, and a later --filter replaces an earlier one.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) filterPath = argv[++i];
    FilterApi api;
    std::string error;
    if (!LoadFilterApi(filterPath, &api, &error)) {
        std::fprintf(stderr, "pnghost: cannot load the filter: %s\n", error.c_str());
        return 2;
    }
    int rc = PrintFilterInfo(api);
    UnloadFilterApi(&api);
    return rc;
}
