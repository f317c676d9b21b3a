// Stored rows: row `index` of pass p (pass 0 is the whole image of a non-interlaced
// one) from its absolute position in the decompressed data, its filter reversed
// against the row before it. Rows come a strip at a time: one read of the
// decompressing stream for several rows, unfiltered together, then handed out one
// by one. A strip's rows are the file's own whatever the order of the calls, so one
// serves any call that asks for a row it holds, a repeated call too.
#pragma once

#include <cstdint>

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

// The row is predicted from the strip's row before it, or from the row kept before
// the strip, which must be that row (prevFor); when neither holds it the row is
// Missing, never predicted from other bytes. Palette indices beyond the palette of a
// non-interlaced image are repaired before the row is the row above the next, so
// later rows are predicted from the repaired bytes; such an image is fetched a row
// at a time.
FetchedRow FetchStoredRow(StreamState* s, uint32_t pass, uint32_t index);

// The unfiltered row before pass row `index` (index > 0), as the next fetch of
// `index` would predict from it, or null when neither the strip nor the row kept
// before it holds that row.
const uint8_t* RowBefore(const StreamState* s, uint32_t pass, uint32_t index);

// Whether pass row `index` can be fetched without a restore: a first row, a row the
// strip holds, or one whose row before is known.
bool PredictorKnown(const StreamState* s, uint32_t pass, uint32_t index);

// Whether pass row `index` lies where the 32-bit decompressing stream can reach it.
bool RowInStream(const StreamState* s, uint32_t pass, uint32_t index);
