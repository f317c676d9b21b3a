// The entry points. Each stream entry is a thin call into png/ (open, section) or
// decode/ (rows, positions, close); the small ones are answered here.
#include <cstring>

#include "decode/deliver.h"
#include "decode/stream_lifetime.h"
#include "filter/abi.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "filter/routine_table.h"
#include "pngf_build_info.h"  // made at configure time (cmake/build_info.cmake)

namespace {

// Entry table: the positions VwGetRtns fills, and from which interface version on
// the later ones exist (they are cleared, the filter has no such entries).
constexpr int kEntriesAlways = PNGF_ENTRY_SO_DUMMY + 1;
constexpr int kEntriesCleared[] = {34, 35};  // cleared whatever the version, before anything is filled
constexpr uint16_t kVersionDoSpecial = PNGF_RTNS_VERSION_DO_SPECIAL;
constexpr uint16_t kVersionEntries19To22 = PNGF_RTNS_VERSION_CLEARS_19_TO_22;
constexpr uint16_t kVersionEntries23To33 = PNGF_RTNS_VERSION_CLEARS_23_TO_33;
constexpr int kFirstEntryOf23 = 19, kLastEntryOf23 = 22;
constexpr int kFirstEntryOf30 = 23, kLastEntryOf30 = 33;

// VwGetInfo: what each id answers, and in how many bytes. The build date and time
// (ids 8 and 9) are strings and answered apart.
struct InfoAnswer {
    uint16_t id;
    uint32_t value;
    uint8_t bytes;
};
constexpr InfoAnswer kInfoAnswers[] = {
    {PNGF_INFO_SAVE_RECORD_SIZE, sizeof(SaveRecord), PNGF_INFO_NUMBER_BYTES},
    {2, PNGF_INFO_ANSWER_2, PNGF_INFO_NUMBER_BYTES},
    {3, PNGF_INFO_ANSWER_3, PNGF_INFO_NUMBER_BYTES},
    {4, PNGF_INFO_ANSWER_4, PNGF_INFO_NUMBER_BYTES},
    {5, PNGF_INFO_ANSWER_5, PNGF_INFO_NUMBER_BYTES},
    {6, PNGF_INFO_ANSWER_6, PNGF_INFO_NUMBER_BYTES},
    {PNGF_INFO_INTERFACE_VERSION, kInterfaceVersion, PNGF_INFO_NUMBER_BYTES},
    {10, PNGF_INFO_ANSWER_10, PNGF_INFO_NUMBER_BYTES},
    {11, PNGF_INFO_ANSWER_11, PNGF_INFO_NUMBER_BYTES},
    {12, PNGF_INFO_ANSWER_12, PNGF_INFO_WORD_BYTES},
    {13, PNGF_INFO_ANSWER_13, PNGF_INFO_WORD_BYTES},
};
static_assert(sizeof(PNGF_BUILD_DATE) == PNGF_INFO_BUILD_DATE_BYTES && sizeof(PNGF_BUILD_TIME) == PNGF_INFO_BUILD_TIME_BYTES);
static_assert(sizeof(uint16_t) == PNGF_INFO_NUMBER_BYTES && sizeof(InfoAnswer::value) == PNGF_INFO_WORD_BYTES);

// VwLocalUp's reset leaves these routine-table entries, which no host id selects, as
// they are.
constexpr int kUnselectedEntries[] = {126, 127};
// Id 121 also takes the entry of id 4, so that entry holds whichever came last.
constexpr int16_t kIdAlsoInEntryOf4 = 121;
constexpr int kEntryOfId4 = RoutineEntryForId(4);
static_assert(kEntryOfId4 == 8);


}  // namespace

// Every entry that takes an instance and is given none returns a status (9, or 1 for
// a tell: no stream) or does nothing.
extern "C" {

void SODummy(void) {}
// SODummy's other names. Windows has them from filter/exports.def, as a compiler
// without aliases needs; there MinGW's aliases would also lack the nothrow that GCC
// gives their target.
#ifndef _WIN32
void VwGetSectionData(void) __attribute__((alias("SODummy")));
void VwSetSectionData(void) __attribute__((alias("SODummy")));
void VwStreamReadRecord(void) __attribute__((alias("SODummy")));
#endif

uint16_t VwDoSpecial(void) { return kStatusOk; }

void VwGetRtns(void** table, uint16_t version) {
    for (int e : kEntriesCleared) table[e] = nullptr;
    if (version == 0) return;
    void* entries[kEntriesAlways] = {};
    entries[PNGF_ENTRY_STREAM_OPEN] = reinterpret_cast<void*>(&VwStreamOpen);
    entries[PNGF_ENTRY_STREAM_SECTION] = reinterpret_cast<void*>(&VwStreamSection);
    entries[PNGF_ENTRY_STREAM_READ] = reinterpret_cast<void*>(&VwStreamRead);
    entries[PNGF_ENTRY_STREAM_TELL] = reinterpret_cast<void*>(&VwStreamTell);
    entries[PNGF_ENTRY_STREAM_SEEK] = reinterpret_cast<void*>(&VwStreamSeek);
    entries[PNGF_ENTRY_GET_INFO] = reinterpret_cast<void*>(&VwGetInfo);
    entries[PNGF_ENTRY_GET_DATA] = reinterpret_cast<void*>(&VwGetData);
    entries[PNGF_ENTRY_SET_DATA] = reinterpret_cast<void*>(&VwSetData);
    entries[PNGF_ENTRY_LOCAL_UP] = reinterpret_cast<void*>(&VwLocalUp);
    entries[PNGF_ENTRY_LOCAL_DOWN] = reinterpret_cast<void*>(&VwLocalDown);
    entries[PNGF_ENTRY_ALLOC_PROC] = reinterpret_cast<void*>(&VwAllocProc);
    entries[PNGF_ENTRY_FREE_PROC] = reinterpret_cast<void*>(&VwFreeProc);
    entries[PNGF_ENTRY_SET_USER] = reinterpret_cast<void*>(&VwSetUser);
    entries[PNGF_ENTRY_SET_SO_RTN] = reinterpret_cast<void*>(&VwSetSoRtn);
    entries[PNGF_ENTRY_STREAM_CLOSE] = reinterpret_cast<void*>(&VwStreamClose);
    entries[PNGF_ENTRY_SO_DUMMY] = reinterpret_cast<void*>(&SODummy);
    for (int i = 0; i < kEntriesAlways; ++i) table[i] = entries[i];
    if (version >= kVersionDoSpecial) table[PNGF_ENTRY_DO_SPECIAL] = reinterpret_cast<void*>(&VwDoSpecial);
    if (version >= kVersionEntries19To22)
        for (int i = kFirstEntryOf23; i <= kLastEntryOf23; ++i) table[i] = nullptr;
    if (version >= kVersionEntries23To33)
        for (int i = kFirstEntryOf30; i <= kLastEntryOf30; ++i) table[i] = nullptr;
}

FilterInstance* VwAllocProc(void) {
    auto* block = static_cast<FilterInstance*>(HeapAllocate(sizeof(FilterInstance)));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(FilterInstance));
    block->self = block;
    return block;
}

void VwFreeProc(FilterInstance* instance) {
    if (!instance) return;  // a host may free what it never got
    FilterInstance* self = instance->self;
    if (!self) return;
    // A host that skipped VwStreamClose still gets the stream's buffers back, and the
    // decompressing stream the filter opened is closed. Read them from the block the
    // self pointer names, so a copy passed in frees nothing twice.
    CloseStream(&self->state);
    HeapRelease(self);  // nothing is written into the block after this
}

// The release date or SOURCE_DATE_EPOCH, never the clock: builds are reproducible.
uint32_t VwGetInfo(void* answer, uint16_t id) {
    if (id == PNGF_INFO_BUILD_DATE) {
        std::memcpy(answer, PNGF_BUILD_DATE, PNGF_INFO_BUILD_DATE_BYTES);  // "Mmm dd yyyy" and NUL
        return 1;
    }
    if (id == PNGF_INFO_BUILD_TIME) {
        std::memcpy(answer, PNGF_BUILD_TIME, PNGF_INFO_BUILD_TIME_BYTES);  // "hh:mm:ss" and NUL
        return 1;
    }
    for (const InfoAnswer& a : kInfoAnswers) {
        if (a.id != id) continue;
        if (a.bytes == PNGF_INFO_NUMBER_BYTES) {
            const uint16_t v = static_cast<uint16_t>(a.value);
            std::memcpy(answer, &v, sizeof v);
        } else {
            std::memcpy(answer, &a.value, sizeof a.value);
        }
        return 1;
    }
    return 0;
}

void VwGetData(void* destination, FilterInstance* instance) {
    if (!instance) return;
    std::memcpy(destination, &instance->state.save, sizeof(SaveRecord));
}

void VwSetData(const void* source, FilterInstance* instance) {
    if (!instance) return;
    std::memcpy(&instance->state.save, source, sizeof(SaveRecord));
}

void VwLocalUp(uint64_t value, uint64_t* cell, FilterInstance* instance) {
    if (!instance) return;
    *cell = value;
    for (int e = 0; e < kRoutineTableSize; ++e)
        if (e != kUnselectedEntries[0] && e != kUnselectedEntries[1]) instance->routines[e] = &SODummy;
}

void VwLocalDown(uint64_t value, uint64_t* cell) { *cell = value; }

void VwSetUser(uint64_t user1, uint64_t user2, FilterInstance* instance) {
    if (!instance) return;
    instance->user1 = user1;
    instance->user2 = user2;
}

void VwSetSoRtn(int16_t id, SoRoutine routine, FilterInstance* instance) {
    if (!instance) return;
    if (!routine) routine = &SODummy;
    if (id < kHostIdMin || id > kHostIdMax) return;
    int entry = RoutineEntryForId(id);
    if (entry == kNoEntry) return;
    instance->routines[entry] = routine;
    if (id == kIdAlsoInEntryOf4) instance->routines[kEntryOfId4] = routine;
}

uint16_t VwStreamOpen(HostIo* stream, uint16_t version, void*, HostFileInfo* info, FilterInstance* instance) {
    if (!instance) return kStatusBadStream;
    return OpenStream(stream, version, info, instance);
}

uint16_t VwStreamSection(HostIo* stream, FilterInstance* instance) {
    return instance ? SetUpSection(stream, instance) : kStatusBadStream;
}

uint16_t VwStreamRead(HostIo* stream, FilterInstance* instance) {
    if (!instance) return kStatusBadStream;
    ServeReadCall(stream, instance);
    return kStatusOk;
}

uint16_t VwStreamTell(HostIo*, FilterInstance* instance) {
    return instance ? NoteStreamPosition(&instance->state) : kTellNoStream;
}

uint16_t VwStreamSeek(HostIo*, FilterInstance* instance) {
    if (instance) ReturnToStreamPosition(&instance->state);
    return kStatusOk;
}

void VwStreamClose(HostIo*, FilterInstance* instance) {
    if (instance) CloseStream(&instance->state);
}

}  // extern "C"
