// The row caches: the previous rows as they stood at the end of read calls, so that
// a host that restores an earlier save record can repeat any earlier call.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Makes the previous row of every pass the row before the one the save record names
// next, when neither the strips nor the row kept before them hold it: from the cache
// entry of that position, or decoded forward from the nearest entry before it (or
// from the pass's first row). False when the rows to decode forward from could not
// be read; those passes then have no previous row and their next fetch fails.
bool RestorePreviousRows(StreamState* s);
// Keeps the previous rows in the entry of call readCount, when the cache keeps that
// call; false when an entry could not be allocated.
bool SavePreviousRows(StreamState* s);
void ReleaseRowCaches(StreamState* s);

// For tests of releasing a stream: `entry`, a heap block, as the cache's only entry
// (released at once when the slot table cannot be allocated).
void AdoptRowCacheEntry(StreamState* s, uint8_t* entry);
// For tests: bytes the cache entries hold, and the entries.
uint64_t RowCacheBytes(const StreamState* s);
uint32_t RowCacheEntries(const StreamState* s);
