// The small entry points: entry table, instance life, info, save record, user words.
#include <cstring>

#include "filter/abi.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "filter/routine_table.h"
#include "decode/stream_close.h"
#include "pngf_build_info.h"  // made at configure time (cmake/build_info.cmake)

extern "C" {

void SODummy(void) {}
void VwGetSectionData(void) __attribute__((alias("SODummy")));
void VwSetSectionData(void) __attribute__((alias("SODummy")));
void VwStreamReadRecord(void) __attribute__((alias("SODummy")));

uint16_t VwDoSpecial(void) { return 0; }

void VwGetRtns(void** table, uint16_t version) {
    table[34] = nullptr;
    table[35] = nullptr;
    if (version == 0) return;
    void* const entries[18] = {
        reinterpret_cast<void*>(&VwStreamOpen),  reinterpret_cast<void*>(&VwStreamSection),
        reinterpret_cast<void*>(&VwStreamRead),  reinterpret_cast<void*>(&VwStreamTell),
        reinterpret_cast<void*>(&VwStreamSeek),  reinterpret_cast<void*>(&VwGetInfo),
        reinterpret_cast<void*>(&VwGetData),     reinterpret_cast<void*>(&VwSetData),
        reinterpret_cast<void*>(&VwLocalUp),     reinterpret_cast<void*>(&VwLocalDown),
        reinterpret_cast<void*>(&VwAllocProc),   reinterpret_cast<void*>(&VwFreeProc),
        reinterpret_cast<void*>(&VwSetUser),     reinterpret_cast<void*>(&VwSetSoRtn),
        reinterpret_cast<void*>(&VwStreamClose), nullptr,
        nullptr,                                 reinterpret_cast<void*>(&SODummy),
    };
    for (int i = 0; i < 18; ++i) table[i] = entries[i];
    if (version >= 19) table[18] = reinterpret_cast<void*>(&VwDoSpecial);
    if (version >= 23)
        for (int i = 19; i <= 22; ++i) table[i] = nullptr;
    if (version >= 30)
        for (int i = 23; i <= 33; ++i) table[i] = nullptr;
}

FilterInstance* VwAllocProc(void) {
    auto* block = static_cast<FilterInstance*>(HeapAllocate(sizeof(FilterInstance)));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(FilterInstance));
    block->self = block;
    return block;
}

void VwFreeProc(FilterInstance* instance) {
    FilterInstance* self = instance->self;
    if (!self) return;
    // A host that skipped VwStreamClose still gets the stream's buffers back. Read them
    // from the block the self pointer names, so a copy passed in frees nothing twice.
    ReleaseStreamMemory(&self->state);
    HeapRelease(self);  // nothing is written into the block after this
}

uint32_t VwGetInfo(void* answer, uint16_t id) {
    auto put16 = [answer](uint16_t v) { std::memcpy(answer, &v, 2); };
    auto put32 = [answer](uint32_t v) { std::memcpy(answer, &v, 4); };
    switch (id) {
        case 1: put16(sizeof(SaveRecord)); break;
        case 2: put16(608); break;
        case 3: put16(10880); break;
        case 4: put16(400); break;
        case 5: put16(440); break;
        case 6: put16(1); break;
        case 7: put16(kInterfaceVersion); break;
        case 8: std::memcpy(answer, PNGF_BUILD_DATE, 12); break;  // "Mmm dd yyyy" and NUL
        case 9: std::memcpy(answer, PNGF_BUILD_TIME, 9); break;   // "hh:mm:ss" and NUL
        case 10: put16(0); break;
        case 11: put16(0); break;
        case 12: put32(0x12345678); break;
        case 13: put32(0); break;
        default: return 0;
    }
    return 1;
}
// The release date or SOURCE_DATE_EPOCH, never the clock: builds are reproducible.
static_assert(sizeof(PNGF_BUILD_DATE) == 12 && sizeof(PNGF_BUILD_TIME) == 9);

void VwGetData(void* destination, FilterInstance* instance) {
    std::memcpy(destination, &instance->state.save, sizeof(SaveRecord));
}

void VwSetData(const void* source, FilterInstance* instance) {
    std::memcpy(&instance->state.save, source, sizeof(SaveRecord));
}

void VwLocalUp(uint64_t value, uint64_t* cell, FilterInstance* instance) {
    *cell = value;
    for (int e = 0; e < kRoutineTableSize; ++e)
        if (e != 126 && e != 127) instance->routines[e] = &SODummy;
}

void VwLocalDown(uint64_t value, uint64_t* cell) { *cell = value; }

void VwSetUser(uint64_t user1, uint64_t user2, FilterInstance* instance) {
    instance->user1 = user1;
    instance->user2 = user2;
}

void VwSetSoRtn(int16_t id, SoRoutine routine, FilterInstance* instance) {
    if (!routine) routine = &SODummy;
    if (id < kHostIdMin || id > kHostIdMax) return;
    int entry = RoutineEntryForId(id);
    if (entry == kNoEntry) return;
    instance->routines[entry] = routine;
    if (id == 121) instance->routines[8] = routine;  // entry 8 follows whichever of 4 and 121 came last
}

}  // extern "C"
