// Host routine ids to routine-table entries. The map is part of the interface: the
// host's XMP reader receives the whole table and finds its routines by it.
#pragma once

#include "filter/abi.h"

constexpr int kNoEntry = -1;

// Entry of the table selected by a host id (1..144), or kNoEntry.
int RoutineEntryForId(int id);
