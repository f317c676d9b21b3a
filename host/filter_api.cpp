/*
 * Loads a filter library and turns the addresses its VwGetRtns writes into a table into the typed
 * pointers of a FilterApi. Load, Symbol and Unload hide the platform's loader from the rest. The
 * library handle travels in the FilterApi, and its pointers are usable only until UnloadFilterApi
 * releases it.
 */
#include "host/filter_api.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The library, its VwGetRtns, and its release: dlopen on POSIX systems, LoadLibrary on
// Windows, where the libraries a DLL imports are looked for beside it first (a path
// with a folder: LOAD_WITH_ALTERED_SEARCH_PATH), then beside the program.
#ifdef _WIN32
void* Load(const std::string& path, std::string* error) {
    HMODULE lib = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib && error) *error = path + ": LoadLibrary failed, error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(lib);
}
void* Symbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void Unload(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
void* Load(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && error) *error = dlerror();
    return lib;
}
void* Symbol(void* lib, const char* name) { return dlsym(lib, name); }
void Unload(void* lib) { dlclose(lib); }
#endif

}  // namespace

template <typename T>
static void Take(T& slot, void* entry) {
    slot = reinterpret_cast<T>(entry);
}

// The slot numbers are the contract with VwGetRtns. `t` needs at least 18 entries, as slot 17 is
// read; slots 15 and 16 are passed over.
FilterApi ApiFromEntryTable(void* const* t) {
    FilterApi a;
    Take(a.streamOpen, t[0]);
    Take(a.streamSection, t[1]);
    Take(a.streamRead, t[2]);
    Take(a.streamTell, t[3]);
    Take(a.streamSeek, t[4]);
    Take(a.getInfo, t[5]);
    Take(a.getData, t[6]);
    Take(a.setData, t[7]);
    Take(a.localUp, t[8]);
    Take(a.localDown, t[9]);
    Take(a.allocProc, t[10]);
    Take(a.freeProc, t[11]);
    Take(a.setUser, t[12]);
    Take(a.setSoRtn, t[13]);
    Take(a.streamClose, t[14]);
    Take(a.soDummy, t[17]);
    return a;
}

bool LoadFilterApi(const std::string& path, FilterApi* api, std::string* error) {
    void* lib = Load(path, error);
    if (!lib) return false;
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(Symbol(lib, "VwGetRtns"));
    if (!getRtns) {
        if (error) *error = "VwGetRtns not found in " + path;
        Unload(lib);
        return false;
    }
    // Zeroed, so a slot that VwGetRtns leaves alone becomes a null pointer.
    void* table[kEntryTableSize] = {};
    getRtns(table, 30);
    *api = ApiFromEntryTable(table);
    // Set after the assignment above, which replaces the whole struct.
    api->library = lib;
    return true;
}

// A second call does nothing, as the handle is then null. The entry pointers keep their old values
// and must not be called.
void UnloadFilterApi(FilterApi* api) {
    if (api->library) Unload(api->library);
    api->library = nullptr;
}
