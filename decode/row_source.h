// The stored rows of one pass (pass 0 is the whole of a non-interlaced image): row
// `index` from its absolute position in the decompressed data, its filter reversed
// against the row before it. Rows come a strip at a time: one read of the
// decompressing stream for several rows, unfiltered together, then handed out one by
// one. A strip's rows are the file's own whatever the order of the calls, so one
// serves any call that asks for a row it holds, a repeated call too.
//
// The source alone holds the strip, the row kept before it and its place in the row
// caches' entries: delivery and interlaced assembly ask it for rows, a repeated read
// call has it put back the row its next row is predicted from.
#pragma once

#include <cstdint>

#include "decode/row_cache.h"
#include "filter/instance.h"

// What fetching a row came to: the one outcome that travels from here to delivery,
// where deliver.cpp decides what the host sees of each. Worse outcomes come later:
// a row made of several fetches (an interlaced row's passes) has the worst of theirs.
enum class RowOutcome : uint8_t {
    Fetched,
    Missing,     // the data end before the row, or its position is beyond the stream's
    ReadFailed,  // the decompressing stream answered a read or a seek with an error
};

struct FetchedRow {
    RowOutcome outcome;
    const uint8_t* row;  // Fetched: the filter byte, then the unfiltered data
};

// Where a pass's rows lie and what its source holds them in, from the row geometry.
struct PassLayout {
    uint32_t pass;
    uint32_t rowBytes;     // data bytes of a stored row; 0: a pass without pixels
    uint32_t rowCount;
    uint64_t dataOffset;   // of row 0 in the decompressed data, wide so that positions are checked
    uint32_t stripRows;    // rows a strip holds
    uint32_t pixelBytes;   // of the unfiltering, at least 1
    uint64_t entryOffset;  // of the pass's row in a row cache entry
};

// Zeroed, a source holds nothing and fetches nothing.
class RowSource {
public:
    // Takes the layout and allocates the strip and the row kept before it; false, with
    // nothing held, when the heap refuses either.
    bool SetUp(const PassLayout& layout);
    // Frees both and forgets the layout.
    void Release();

    uint32_t RowBytes() const { return rowBytes_; }
    uint32_t RowCount() const { return rowCount_; }

    // Row `index`, predicted from the strip's row before it or from the row kept
    // before the strip, which must be that row; when neither holds it the row is
    // Missing, never predicted from other bytes. Palette indices beyond the palette of
    // a non-interlaced image are repaired before the row is the row above the next, so
    // later rows are predicted from the repaired bytes; such an image is fetched a row
    // at a time.
    FetchedRow Fetch(const StreamState* state, uint32_t index);

    // The unfiltered row before `index` (index > 0) as a fetch of `index` would
    // predict from it, or null when neither the strip nor the row kept holds it.
    const uint8_t* RowBefore(uint32_t index) const;
    // Writes that row, when there is one, into its place in a cache entry.
    void KeepRowBefore(uint32_t index, uint8_t* entry) const;

    // Makes row `index` fetchable as it was the first time, when a repeated call
    // stands there and its row before is not at hand: from the cache entry nearest
    // before it, or the nearest row held, decoding forward from there (or from the
    // pass's first row). False when a row on the way could not be read; the fetch of
    // `index` then fails as well.
    bool RestoreBefore(const StreamState* state, uint32_t index, const RowCache& cache);

    // The invariant: the row kept before the strip is the row before the one it
    // predicts. What of it shows without the file: a row is kept when one is
    // predicted, the strip holds no more rows than it has room for, and where the
    // strip holds the row the kept one should be, the bytes agree. Asserted after
    // every fetch and restore in debug builds; the tests check the kept rows against
    // the image's.
    bool Consistent() const;

private:
    friend struct RowProbe;  // tests/support/filter_seams.h

    uint64_t Stride() const { return uint64_t{rowBytes_} + 1; }
    bool Holds(uint32_t index) const { return count_ != 0 && index >= first_ && index - first_ < count_; }
    uint8_t* RowOf(uint32_t index) const { return strip_ + Stride() * (index - first_); }
    bool InStream(uint32_t index) const;
    bool PredictorKnown(uint32_t index) const;
    RowOutcome ReadStrip(HostIo* inflated, uint32_t index, uint32_t* rows);
    uint32_t PutNearestRowBefore(uint32_t index, const RowCache& cache);

    uint8_t* strip_;  // capacity_ rows of Stride() bytes: filter byte, then the data
    // The row before a strip's first: kept when the strip is refilled after it, or
    // put back from the caches when a call repeats an earlier one.
    uint8_t* prevRow_;
    uint32_t capacity_;
    uint32_t first_;  // pass row index of the strip's first row
    uint32_t count_;  // rows held, unfiltered; 0: none
    // The pass row that prevRow_ predicts: it holds that row's row before. 0: none yet,
    // so it is never read before it was written.
    uint32_t prevFor_;

    // The layout, fixed from the section's set-up on. Sizes are checked to fit 32
    // bits when set up.
    uint32_t pass_;
    uint32_t rowBytes_;
    uint32_t rowCount_;
    uint32_t pixelBytes_;
    uint64_t dataOffset_;
    uint64_t entryOffset_;
};
