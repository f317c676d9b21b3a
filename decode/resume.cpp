#include "decode/resume.h"

#include <cstring>

#include "decode/adam7.h"
#include "decode/row_state.h"
#include "decode/stored_row.h"
#include "filter/heap.h"

namespace {
// The next row each pass fetches; its row before is what a repeat must predict from.
uint32_t NextIndex(const StreamState* s, uint32_t pass) {
    return s->interlaceMethod != 0 ? s->save.passRowIndex[pass] : s->save.rowIndex;
}
}  // namespace

void RestorePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    const uint32_t k = s->save.readCount - 1;
    for (uint32_t p = 0; p < PassesInUse(s); ++p)
        if (r.rowCache[p][k] && r.prevRow[p])
            std::memcpy(r.prevRow[p], r.rowCache[p][k], size_t{r.passRowBytes[p]} + 1);
}

bool SavePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    const uint32_t k = s->save.readCount;
    bool saved = true;
    if (r.rowCacheEnd <= k) r.rowCacheEnd = k + 1;
    for (uint32_t p = 0; p < PassesInUse(s); ++p) {
        const uint8_t* row = RowBefore(s, p, NextIndex(s, p));
        if (!row) continue;
        const size_t size = size_t{r.passRowBytes[p]} + 1;
        uint8_t*& entry = r.rowCache[p][k];
        if (!entry) entry = HeapAllocateBytes(size);
        if (!entry) {
            saved = false;
            continue;
        }
        std::memcpy(entry, row, size);
    }
    return saved;
}

// Only the entries below rowCacheEnd can exist, so a stream read in a few calls does
// not pay for all 2048.
void ReleaseRowCaches(StreamState* s) {
    RowState& r = Rows(s);
    for (uint32_t k = 0; k < r.rowCacheEnd && k < kRowCacheSize; ++k)
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) HeapFree(r.rowCache[p][k]);
    r.rowCacheEnd = 0;
}
