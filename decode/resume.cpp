#include "decode/resume.h"

#include <cstring>

#include "decode/adam7.h"
#include "filter/heap.h"
#include "decode/row_state.h"

void RestorePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount - 1;
    if (s->interlaceMethod != 0) {
        for (uint32_t p = 0; p < adam7::kPassCount; ++p)
            if (Rows(s).passRowCache[p][k] && Rows(s).passPrevRow[p])
                std::memcpy(Rows(s).passPrevRow[p], Rows(s).passRowCache[p][k], size_t{Rows(s).passRowBytes[p]} + 1);
    } else if (Rows(s).rowCache[k] && Rows(s).prevRow) {
        std::memcpy(Rows(s).prevRow, Rows(s).rowCache[k], size_t{Rows(s).rowBytes} + 1);
    }
}

bool SavePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount;
    bool saved = true;
    if (Rows(s).rowCacheEnd <= k) Rows(s).rowCacheEnd = k + 1;
    auto save = [&saved](uint8_t*& entry, const uint8_t* row, size_t size) {
        if (!row) return;
        if (!entry) entry = HeapAllocateBytes(size);
        if (!entry) {
            saved = false;
            return;
        }
        std::memcpy(entry, row, size);
    };
    if (s->interlaceMethod != 0) {
        for (uint32_t p = 0; p < adam7::kPassCount; ++p)
            save(Rows(s).passRowCache[p][k], Rows(s).passPrevRow[p], size_t{Rows(s).passRowBytes[p]} + 1);
    } else {
        save(Rows(s).rowCache[k], Rows(s).prevRow, size_t{Rows(s).rowBytes} + 1);
    }
    return saved;
}

// Only the entries below rowCacheEnd can exist, so a stream read in a few calls does
// not pay for all 2048.
void ReleaseRowCaches(StreamState* s) {
    for (uint32_t k = 0; k < Rows(s).rowCacheEnd && k < kRowCacheSize; ++k) {
        HeapFree(Rows(s).rowCache[k]);
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) HeapFree(Rows(s).passRowCache[p][k]);
    }
    Rows(s).rowCacheEnd = 0;
}
