// One stored row: row `index` of pass p (pass 0 is the whole image of a
// non-interlaced one) read from its absolute position in the decompressed data,
// its filter reversed against the previous row of its pass, and kept as that
// pass's previous row.
#pragma once

#include <cstdint>

#include "filter/instance.h"

enum class StoredRow {
    Fetched,
    Missing,     // the data end before the row, or its position is beyond the stream's
    ReadFailed,  // the decompressing stream answered a read with an error
};

struct StoredRowBuffers {
    uint8_t* row;    // filter byte and data bytes
    uint8_t*& prev;  // the previous row of the pass
};

// `clampPalette`: indices beyond the palette are repaired before the row becomes
// the previous row, so later rows are predicted from the repaired bytes.
StoredRow FetchStoredRow(StreamState* s, uint32_t pass, uint32_t index, StoredRowBuffers buffers,
                         bool clampPalette);
