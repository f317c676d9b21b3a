// Output rows of an Adam7 image, assembled from the next row of every pass that has
// pixels on them; gamma is applied while the pixels are placed.
#pragma once

#include <cstdint>

#include "decode/adam7.h"
#include "filter/instance.h"

enum class InterlacedRow {
    Assembled,
    Incomplete,  // a pass row could not be had: the passes fetched are placed all the same
    NoMemory,    // nothing fetched, every counter as it was
};

// The next row of pass p, at passRowIndex[p]; false when it could not be had. A pass
// without pixels stores no rows: it counts as fetched without a read.
bool FetchPassRow(uint32_t p, StreamState* s);

InterlacedRow FetchInterlacedRow(uint32_t rowIndex, uint8_t* rowBuffer, StreamState* s);

// `fresh` holds, for each pass that may be handed over on this row, a buffer of
// passRowBytes + 1 bytes; a pass that takes one has its entry set to null.
void AssembleInterlacedRow(uint32_t rowIndex, uint8_t* rowBuffer, StreamState* s,
                           uint8_t* fresh[adam7::kPassCount]);
