// Host routine ids to routine-table entries. The map is part of the interface: the
// host's XMP reader receives the whole table and finds its routines by it.
#pragma once

#include "filter/abi.h"

constexpr int kNoEntry = -1;

namespace routinemap {
// The interface's map from host ids to table entries, one row per run of ids whose
// entries follow each other, in id order. The entries are the host's: its XMP reader
// looks routines up by them, so neither the ranges nor the holes (ids 119 and 120,
// entries 126 and 127) may move.
struct IdRange {
    int firstId;
    int lastId;
    int firstEntry;
};

inline constexpr IdRange kRanges[] = {
    {1, 1, 0},       {2, 26, 6},      {27, 30, 33},    {31, 35, 42},    {36, 69, 48},
    {70, 75, 83},    {76, 103, 90},   {104, 104, 47},  {105, 108, 118}, {109, 112, 38},
    {113, 113, 37},  {114, 114, 89},  {115, 118, 122}, {121, 121, 128}, {122, 122, 82},
    {123, 128, 129}, {129, 129, 3},   {130, 130, 135}, {131, 132, 4},   {133, 134, 136},
    {135, 136, 31},  {137, 137, 138}, {138, 139, 1},   {140, 140, 139}, {141, 142, 141},
    {143, 143, 140}, {144, 144, 143},
};
}  // namespace routinemap

// Entry of the table selected by a host id (1..144), or kNoEntry (out of range, and
// ids 119 and 120). Visible here so that the filter's own calls, whose ids are
// constants, find their entry when compiled rather than on every call.
constexpr int RoutineEntryForId(int id) {
    for (const routinemap::IdRange& r : routinemap::kRanges)
        if (id >= r.firstId && id <= r.lastId) return r.firstEntry + (id - r.firstId);
    return kNoEntry;
}
