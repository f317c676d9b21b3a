/*
 * Saving copies the row before each pass's next one into a single cache entry; restoring hands the
 * same indexes to the row sources, which rebuild those rows from the cache or by decoding forward.
 */
#include "decode/resume.h"

#include "decode/row_state.h"

namespace {

uint32_t NextIndex(const StreamState* s, uint32_t pass) {
    return s->interlaceMethod != 0 ? s->save.passRowIndex[pass] : s->save.rowIndex;
}

}  // namespace

bool RestorePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    bool restored = true;
    // A pass that fails does not end the loop, so the passes after it are still restored.
    for (uint32_t p = 0; p < PassesInUse(s); ++p)
        if (!r.source[p].RestoreBefore(s, NextIndex(s, p), r.cache)) restored = false;
    return restored;
}

bool SavePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    CacheEntryHeader h{};
    for (uint32_t p = 0; p < PassesInUse(s); ++p) {
        h.next[p] = NextIndex(s, p);
        if (r.source[p].RowBefore(h.next[p])) h.held |= 1u << p;
    }
    if (h.held == 0) return true;  // no row decoded yet: a repeat starts from the first rows

    uint8_t* entry = nullptr;
    if (!r.cache.Keep(s->save.readCount, r.entryBytes, h, &entry)) return false;
    // A null entry means the cache skips this call, which still counts as success.
    if (entry)
        for (uint32_t p = 0; p < PassesInUse(s); ++p) r.source[p].KeepRowBefore(h.next[p], entry);
    return true;
}
