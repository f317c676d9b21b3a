#include "decode/resume.h"

#include <cstring>

#include "decode/adam7.h"
#include "filter/heap.h"

void RestorePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount - 1;
    if (s->interlaceMethod != 0) {
        for (uint32_t p = 0; p < adam7::kPassCount; ++p)
            if (s->passRowCache[p][k] && s->passPrevRow[p])
                std::memcpy(s->passPrevRow[p], s->passRowCache[p][k], size_t{s->passRowBytes[p]} + 1);
    } else if (s->rowCache[k] && s->prevRow) {
        std::memcpy(s->prevRow, s->rowCache[k], size_t{s->rowBytes} + 1);
    }
}

bool SavePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount;
    bool saved = true;
    if (s->rowCacheEnd <= k) s->rowCacheEnd = k + 1;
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
            save(s->passRowCache[p][k], s->passPrevRow[p], size_t{s->passRowBytes[p]} + 1);
    } else {
        save(s->rowCache[k], s->prevRow, size_t{s->rowBytes} + 1);
    }
    return saved;
}

// Only the entries below rowCacheEnd can exist, so a stream read in a few calls does
// not pay for all 2048.
void ReleaseRowCaches(StreamState* s) {
    for (uint32_t k = 0; k < s->rowCacheEnd && k < kRowCacheSize; ++k) {
        HeapFree(s->rowCache[k]);
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) HeapFree(s->passRowCache[p][k]);
    }
    s->rowCacheEnd = 0;
}
