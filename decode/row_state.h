// The row state: geometry, row buffers and row caches. Owned by decode/; the stream
// state holds its bytes (StreamState::rows) and only decode/ sees the type.
#pragma once

#include <cstdint>
#include <new>

#include "decode/adam7.h"
#include "filter/instance.h"

constexpr uint32_t kRowCacheSize = 2048;  // read calls a host can repeat, one entry each

struct RowState {
    // Sizes are checked to fit 32 bits when set up; pass offsets are kept wide so read
    // positions can be checked against the stream's 32-bit offset.
    uint32_t rowBytes;
    uint32_t passRowBytes[adam7::kPassCount];
    uint64_t passDataOffset[adam7::kPassCount];
    uint32_t pixelBytes;
    uint32_t rowsReady;  // 1 once the section set up every row buffer the reads need

    uint8_t* rowBuffer;
    uint8_t* prevRow;
    uint8_t* passRow[adam7::kPassCount];
    uint8_t* passPrevRow[adam7::kPassCount];
    uint8_t* alphaRow;

    uint8_t* rowCache[kRowCacheSize];
    uint8_t* passRowCache[adam7::kPassCount][kRowCacheSize];
    uint32_t rowCacheEnd;  // no cache entry at or above this index was ever allocated
};
static_assert(sizeof(RowState) == sizeof(StreamState::rows) && alignof(RowState) <= alignof(OwnedPart<8>));

// Zeroed with the stream state, which is all a fresh row state needs.
inline RowState& Rows(StreamState* s) { return *std::launder(reinterpret_cast<RowState*>(s->rows.bytes)); }
inline const RowState& Rows(const StreamState* s) {
    return *std::launder(reinterpret_cast<const RowState*>(s->rows.bytes));
}

// For tests of releasing a row state no read call leaves between calls: the state
// takes heap blocks of the caller's and owns them from then on. `row` is the row
// buffer and the previous row at once, as a handed-over row is until it is replaced.
inline void AdoptHandedOverRow(StreamState* s, uint8_t* row) {
    Rows(s).rowBuffer = row;
    Rows(s).prevRow = row;
}
// `entry` as row cache entry k, as the read call that saved it leaves it.
inline void AdoptRowCacheEntry(StreamState* s, uint32_t k, uint8_t* entry) {
    Rows(s).rowCache[k] = entry;
    if (Rows(s).rowCacheEnd <= k) Rows(s).rowCacheEnd = k + 1;
}
