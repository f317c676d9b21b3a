// The row caches: entries of the rows before the next of every pass, as they stood at
// the end of read calls, so that a host that restores an earlier save record can
// repeat any earlier call. The cache keeps the entries; each row source writes its
// own row into them and looks its row up in them.
#pragma once

#include <cstdint>

#include "decode/adam7.h"

// The cache keeps at most this many entries, and no more bytes of entries than the
// budget allows (but always two), so a host reading a row per call through a tall or
// wide image holds a bounded cache; a repeat of a call with no entry of its own
// decodes forward from the nearest one before it.
constexpr uint32_t kRowCacheSlots = 2048;
constexpr uint64_t kRowCacheBudget = uint64_t{64} << 20;
constexpr uint32_t kRowCacheMinEntries = 2;

// An entry starts with the pass row each pass fetched next when it was saved and which
// passes' rows before it the entry holds; a row of every pass in use follows, in pass
// order. Entries are found by those positions, not by their call: rows lie at
// absolute positions, so an entry serves any call that stands where it was saved.
struct CacheEntryHeader {
    uint32_t next[adam7::kPassCount];
    uint32_t held;  // bit p: pass p's row is in the entry
};
constexpr uint64_t kCacheEntryHeaderBytes = sizeof(CacheEntryHeader);

// Every call's entry at first, then one call in `interval` once the calls outgrow
// the slots. Zeroed, it is an empty cache.
class RowCache {
public:
    // The entry in which call `call` keeps its rows, `bytes` long, `header` written at
    // its start; *entry is null when the cache keeps nothing of that call. False when
    // the heap refused the entry or a larger table of slots.
    bool Keep(uint32_t call, uint64_t bytes, const CacheEntryHeader& header, uint8_t** entry);

    // The entry whose row of pass p comes before the largest next index at or below
    // `index`, that index in *next; null when no entry holds a row of pass p there.
    const uint8_t* Nearest(uint32_t pass, uint32_t index, uint32_t* next) const;

    // Frees every entry and the slots.
    void Release();

private:
    friend struct RowProbe;  // tests/support/filter_seams.h

    void Thin();
    bool Grow(uint32_t slots);

    uint8_t** slots_;    // slot i: the entry of call i * interval_, or null
    uint32_t slotCount_;
    uint32_t maxSlots_;  // 0 until the first entry sets it from the entry size
    uint32_t interval_;  // a power of two
};
