#include "host/filter_api.h"

#include <dlfcn.h>

template <typename T>
static void Take(T& slot, void* entry) {
    slot = reinterpret_cast<T>(entry);
}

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
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        if (error) *error = dlerror();
        return false;
    }
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(lib, "VwGetRtns"));
    if (!getRtns) {
        if (error) *error = "VwGetRtns not found in " + path;
        dlclose(lib);
        return false;
    }
    void* table[kEntryTableSize] = {};
    getRtns(table, 30);
    *api = ApiFromEntryTable(table);
    api->library = lib;
    return true;
}

void UnloadFilterApi(FilterApi* api) {
    if (api->library) dlclose(api->library);
    api->library = nullptr;
}
