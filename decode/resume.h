// A read call's ends: the row before the next of every pass kept in the row caches at
// its end, and put back at the start of a call that repeats an earlier one.
#pragma once

#include "filter/instance.h"

// Makes every pass's next row, as the save record names it, fetchable as it was the
// first time (RowSource::RestoreBefore). False when the rows to decode forward from
// could not be read; those passes' next fetches then fail.
bool RestorePreviousRows(StreamState* s);
// Keeps the rows before the next ones in the entry of call readCount, when the cache
// keeps that call; false when an entry could not be allocated.
bool SavePreviousRows(StreamState* s);
