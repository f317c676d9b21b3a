// The row state: geometry, the strips of unfiltered rows, the delivered row and the
// row caches. Owned by decode/; the stream state holds its bytes (StreamState::rows)
// and only decode/ sees the type.
#pragma once

#include <cstdint>
#include <new>

#include "decode/adam7.h"
#include "filter/instance.h"

constexpr uint32_t kRowCacheSize = 2048;  // read calls a host can repeat, one entry each

// Rows of a pass fetched by one read and unfiltered together.
constexpr uint32_t kMaxStripRows = 16;
constexpr uint64_t kStripBytes = 256 * 1024;  // a strip of wide rows holds fewer of them

struct PassStrip {
    uint8_t* rows;      // `capacity` rows of stride bytes: filter byte, then the data
    uint32_t capacity;
    uint32_t first;     // pass row index of rows[0]
    uint32_t count;     // rows held, unfiltered; 0: none
};

// Index p is pass p of an interlaced image; a non-interlaced image is pass 0.
struct RowState {
    // Sizes are checked to fit 32 bits when set up; pass offsets are kept wide so read
    // positions can be checked against the stream's 32-bit offset.
    uint32_t rowBytes;
    uint32_t passRowBytes[adam7::kPassCount];
    uint32_t passRows[adam7::kPassCount];
    uint64_t passDataOffset[adam7::kPassCount];
    uint32_t pixelBytes;
    uint32_t rowsReady;  // 1 once the section set up every buffer the reads need

    uint8_t* rowBuffer;  // the delivered row, where it is assembled or converted
    uint8_t* alphaRow;
    PassStrip strip[adam7::kPassCount];
    // The row before a strip's first: kept when the strip is refilled after it, or put
    // back from the caches when a call repeats an earlier one.
    uint8_t* prevRow[adam7::kPassCount];

    uint8_t* rowCache[adam7::kPassCount][kRowCacheSize];
    uint32_t rowCacheEnd;  // no cache entry at or above this index was ever allocated
};
static_assert(sizeof(RowState) == sizeof(StreamState::rows) && alignof(RowState) <= alignof(OwnedPart<8>));

// Zeroed with the stream state, which is all a fresh row state needs.
inline RowState& Rows(StreamState* s) { return *std::launder(reinterpret_cast<RowState*>(s->rows.bytes)); }
inline const RowState& Rows(const StreamState* s) {
    return *std::launder(reinterpret_cast<const RowState*>(s->rows.bytes));
}

// Passes a stream uses: one for a non-interlaced image.
inline uint32_t PassesInUse(const StreamState* s) { return s->interlaceMethod != 0 ? adam7::kPassCount : 1; }

// For tests of releasing a row state no read call leaves between calls: the state
// takes heap blocks of the caller's and owns them from then on.
inline void AdoptRowBuffer(StreamState* s, uint8_t* row) { Rows(s).rowBuffer = row; }
// `entry` as row cache entry k of pass 0, as the read call that saved it leaves it.
inline void AdoptRowCacheEntry(StreamState* s, uint32_t k, uint8_t* entry) {
    Rows(s).rowCache[0][k] = entry;
    if (Rows(s).rowCacheEnd <= k) Rows(s).rowCacheEnd = k + 1;
}
// Pass p's data placed at `offset` in the decompressed data, for tests of positions
// no image of a testable size reaches.
inline void AdoptPassDataOffset(StreamState* s, uint32_t p, uint64_t offset) { Rows(s).passDataOffset[p] = offset; }
