// Output rows of an Adam7 image, assembled from the next row of every pass that has
// pixels on them; gamma is applied while the pixels are placed.
#pragma once

#include <cstdint>

#include "decode/adam7.h"
#include "decode/row_source.h"
#include "filter/instance.h"

// Pass rows of one output row: each pass's filter byte and data, or null.
using PassRowPointers = const uint8_t* [adam7::kPassCount];

// The next row of pass p, at passRowIndex[p], into rows[p]; Fetched, or why it could
// not be had. A pass without pixels stores no rows: it counts as fetched without a read.
RowOutcome FetchPassRow(uint32_t p, StreamState* s, PassRowPointers rows);

// Output row `rowIndex`: every pass on it fetched and, when all came, each advanced
// and their pixels placed; the outcome is the worst of the passes'. A row that did
// not come advances no pass, so a later call fetches it again whole. `*data` is
// where the row's data bytes are: the delivered row buffer, or a pass row that is a
// whole output row as it stands.
RowOutcome FetchInterlacedRow(uint32_t rowIndex, StreamState* s, const uint8_t** data);

// Places the pass rows of output row `rowIndex` into `out` (the row's data bytes).
void AssembleInterlacedRow(uint32_t rowIndex, uint8_t* out, const StreamState* s, const PassRowPointers rows);
