// The row state: geometry, the strips of unfiltered rows, the delivered row and the
// row caches. Owned by decode/; the stream state holds its bytes (StreamState::rows)
// and only decode/ sees the type.
#pragma once

#include <cstdint>

#include "decode/adam7.h"
#include "filter/instance.h"

// The row caches keep at most this many entries, and no more bytes of entries than
// the budget allows (but always two), so a host reading a row per call through a tall
// or wide image holds a bounded cache; a repeat of a call with no entry of its own
// decodes forward from the nearest one before it.
constexpr uint32_t kRowCacheSlots = 2048;
constexpr uint64_t kRowCacheBudget = uint64_t{64} << 20;
constexpr uint32_t kRowCacheMinEntries = 2;

// Rows of a pass fetched by one read and unfiltered together.
constexpr uint32_t kMaxStripRows = 16;
constexpr uint64_t kStripBytes = 256 * 1024;  // a strip of wide rows holds fewer of them

struct PassStrip {
    uint8_t* rows;      // `capacity` rows of stride bytes: filter byte, then the data
    uint32_t capacity;
    uint32_t first;     // pass row index of rows[0]
    uint32_t count;     // rows held, unfiltered; 0: none
};

// Entries of the previous rows as they stood at the end of read calls: every call's
// at first, then one call in `interval` once the calls outgrow `maxSlots`.
struct RowCache {
    uint8_t** slots;     // slot i: the entry of call i * interval, or null
    uint32_t slotCount;  // slots allocated
    uint32_t maxSlots;   // 0 until the first entry sets it from the entry size
    uint32_t interval;   // a power of two
};

// Index p is pass p of an interlaced image; a non-interlaced image is pass 0.
struct RowState {
    // Sizes are checked to fit 32 bits when set up; pass offsets are kept wide so read
    // positions can be checked against the stream's 32-bit offset.
    uint32_t rowBytes;
    uint32_t passRowBytes[adam7::kPassCount];
    uint32_t passRowCount[adam7::kPassCount];
    uint64_t passDataOffset[adam7::kPassCount];
    uint32_t pixelBytes;
    uint32_t rowsReady;  // 1 once the section set up every buffer the reads need

    uint8_t* rowBuffer;  // the delivered row, where it is assembled or converted
    uint8_t* alphaRow;
    PassStrip strip[adam7::kPassCount];
    // The row before a strip's first: kept when the strip is refilled after it, or put
    // back from the caches when a call repeats an earlier one.
    uint8_t* prevRow[adam7::kPassCount];
    // The pass row that prevRow predicts: it holds that row's row before. 0: none yet,
    // so it is never read before it was written.
    uint32_t prevFor[adam7::kPassCount];

    RowCache cache;
};
static_assert(sizeof(RowState) == kRowStateBytes && alignof(RowState) <= 8);

// Zeroed with the stream state, which is all a fresh row state needs.
inline RowState& Rows(StreamState* s) { return s->rows.View(); }
inline const RowState& Rows(const StreamState* s) { return s->rows.View(); }

// Passes a stream uses: one for a non-interlaced image.
inline uint32_t PassesInUse(const StreamState* s) { return s->interlaceMethod != 0 ? adam7::kPassCount : 1; }

// For tests of releasing a row state no read call leaves between calls: the state
// takes heap blocks of the caller's and owns them from then on.
inline void AdoptRowBuffer(StreamState* s, uint8_t* row) { Rows(s).rowBuffer = row; }
// For tests of one fetch: the row kept before pass p's strip is taken as the row
// before pass row `index`, whatever it holds.
inline void AdoptPreviousRow(StreamState* s, uint32_t p, uint32_t index) { Rows(s).prevFor[p] = index; }
// Pass p's data placed at `offset` in the decompressed data, for tests of positions
// no image of a testable size reaches.
inline void AdoptPassDataOffset(StreamState* s, uint32_t p, uint64_t offset) { Rows(s).passDataOffset[p] = offset; }
