// The filter's entry points as a host holds them: loaded (dlopen, LoadLibrary on
// Windows) and VwGetRtns, or (in tests) taken from the statically linked filter.
#pragma once

#include <string>

#include "filter/abi.h"

struct FilterApi {
    decltype(&VwStreamOpen) streamOpen = nullptr;
    decltype(&VwStreamSection) streamSection = nullptr;
    decltype(&VwStreamRead) streamRead = nullptr;
    decltype(&VwStreamTell) streamTell = nullptr;
    decltype(&VwStreamSeek) streamSeek = nullptr;
    decltype(&VwGetInfo) getInfo = nullptr;
    decltype(&VwGetData) getData = nullptr;
    decltype(&VwSetData) setData = nullptr;
    decltype(&VwLocalUp) localUp = nullptr;
    decltype(&VwLocalDown) localDown = nullptr;
    decltype(&VwAllocProc) allocProc = nullptr;
    decltype(&VwFreeProc) freeProc = nullptr;
    decltype(&VwSetUser) setUser = nullptr;
    decltype(&VwSetSoRtn) setSoRtn = nullptr;
    decltype(&VwStreamClose) streamClose = nullptr;
    SoRoutine soDummy = nullptr;
    void* library = nullptr;  // the loaded library, when loaded
};

// Fills the api from an entry table that VwGetRtns wrote.
FilterApi ApiFromEntryTable(void* const* table);
// Load the filter and call its VwGetRtns; false with a message on failure.
bool LoadFilterApi(const std::string& path, FilterApi* api, std::string* error);
void UnloadFilterApi(FilterApi* api);
