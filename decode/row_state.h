// The row state: the row source of every pass, the delivered row and the row caches.
// Owned by decode/; the stream state holds its bytes (StreamState::rows) and only
// decode/ sees the type.
#pragma once

#include <cstdint>

#include "decode/adam7.h"
#include "decode/row_cache.h"
#include "decode/row_source.h"
#include "filter/instance.h"

// Index p is pass p of an interlaced image; a non-interlaced image is pass 0.
struct RowState {
    uint32_t rowBytes;   // of a stored row of the image, without its filter byte
    uint32_t rowsReady;  // 1 once the section set up every buffer the reads need

    uint8_t* rowBuffer;  // the delivered row, where it is assembled or converted
    uint8_t* alphaRow;

    RowSource source[adam7::kPassCount];
    RowCache cache;
    uint64_t entryBytes;  // of a cache entry: its header and a row of every pass in use
};
static_assert(sizeof(RowState) == kRowStateBytes && alignof(RowState) <= 8);

// Zeroed with the stream state, which is all a fresh row state needs.
inline RowState& Rows(StreamState* s) { return s->rows.View(); }
inline const RowState& Rows(const StreamState* s) { return s->rows.View(); }

// Passes a stream uses: one for a non-interlaced image.
inline uint32_t PassesInUse(const StreamState* s) { return s->interlaceMethod != 0 ? adam7::kPassCount : 1; }

// Sets the row geometry into the state and allocates the row buffers and every
// pass's source. Returns 0, or 9 when the image does not fit (nothing set, nothing
// allocated), or 13 when an allocation fails (nothing left allocated). rowsReady is 1
// only after 0. The caches of an earlier section go: its rows are decoded afresh.
uint16_t SetUpRows(StreamState* state);

// Frees the row buffers, the sources and the caches, each once, and clears rowsReady.
void ReleaseRows(StreamState* state);
