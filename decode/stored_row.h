// Stored rows: row `index` of pass p (pass 0 is the whole image of a non-interlaced
// one) from its absolute position in the decompressed data, its filter reversed
// against the row before it. Rows come a strip at a time: one read of the
// decompressing stream for several rows, unfiltered together, then handed out one
// by one. A strip's rows are the file's own whatever the order of the calls, so one
// serves any call that asks for a row it holds, a repeated call too.
#pragma once

#include <cstdint>

#include "filter/instance.h"

enum class StoredRow {
    Fetched,
    Missing,     // the data end before the row, or its position is beyond the stream's
    ReadFailed,  // the decompressing stream answered a read or a seek with an error
};

struct FetchedRow {
    StoredRow status;
    const uint8_t* row;  // Fetched: the filter byte, then the unfiltered data
};

// `clampPalette`: indices beyond the palette are repaired before the row is the row
// above the next, so later rows are predicted from the repaired bytes; such a pass
// is fetched a row at a time.
FetchedRow FetchStoredRow(StreamState* s, uint32_t pass, uint32_t index, bool clampPalette);

// The unfiltered row before pass row `index` (index > 0), as the next fetch of
// `index` would predict from it; for the row caches.
const uint8_t* RowBefore(const StreamState* s, uint32_t pass, uint32_t index);
