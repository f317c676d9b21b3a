// Which entries of the filter's routine table may be called. Unregistered entries hold
// the filter's SODummy, a routine of no arguments: calling it through another type is
// not allowed, so the reader must know its address without linking the filter.
//
// First choice: a value in the table that the dynamic linker names SODummy (or one of
// its exported aliases), exactly at its address. That is the filter as hosts load it.
// Otherwise (a filter linked statically, or stripped of its dynamic symbols): a value
// that fills more than half of the entries the host can register. No host registers
// so many ids with one routine, and with fewer than half the entries unregistered no
// dummy is assumed, so at worst an entry is left uncalled, never called wrongly,
// except for a routine a host registered under more than half the ids.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "host/dostrel/xmp_reader.h"

namespace {

constexpr const char* kDummyNames[] = {"SODummy", "VwGetSectionData", "VwSetSectionData", "VwStreamReadRecord"};
constexpr int kUnmappedEntries[] = {126, 127};  // no id selects them
constexpr int kMappedEntries = kRoutineTableSize - 2;

bool Mapped(int entry) { return entry != kUnmappedEntries[0] && entry != kUnmappedEntries[1]; }

bool NamedDummy(SoRoutine r) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(r), &info) == 0) return false;
    if (info.dli_saddr != reinterpret_cast<void*>(r) || info.dli_sname == nullptr) return false;
    for (const char* name : kDummyNames)
        if (std::strcmp(info.dli_sname, name) == 0) return true;
    return false;
}

}  // namespace

SoRoutine XmpDummyRoutine(const SoRoutine* table) {
    if (!table) return nullptr;
    SoRoutine distinct[kRoutineTableSize];
    int counts[kRoutineTableSize];
    int nDistinct = 0;
    for (int e = 0; e < kRoutineTableSize; ++e) {
        SoRoutine r = table[e];
        if (!Mapped(e) || r == nullptr) continue;
        int k = 0;
        while (k < nDistinct && distinct[k] != r) ++k;
        if (k == nDistinct) {
            distinct[nDistinct] = r;
            counts[nDistinct++] = 0;
        }
        ++counts[k];
    }
    // Most frequent first: the dummy is usually found by the first name lookup.
    int order[kRoutineTableSize];
    for (int k = 0; k < nDistinct; ++k) order[k] = k;
    std::sort(order, order + nDistinct, [&](int a, int b) { return counts[a] > counts[b]; });
    for (int k = 0; k < nDistinct; ++k)
        if (NamedDummy(distinct[order[k]])) return distinct[order[k]];
    if (nDistinct > 0 && counts[order[0]] * 2 > kMappedEntries) return distinct[order[0]];
    return nullptr;
}
