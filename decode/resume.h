// The row caches: the previous rows as they stood at the end of each read call, so
// that a host that restores an earlier save record can repeat any earlier call.
#pragma once

#include "filter/instance.h"

// Puts back the previous rows as they stood at the end of call readCount - 1.
void RestorePreviousRows(StreamState* s);
// Keeps the previous rows in cache entry readCount; false when an entry could not be
// allocated (the others are saved all the same).
bool SavePreviousRows(StreamState* s);
void ReleaseRowCaches(StreamState* s);
