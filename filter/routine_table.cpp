#include "filter/routine_table.h"

namespace {
struct IdRange {
    int firstId;
    int lastId;
    int firstEntry;
};

constexpr IdRange kRanges[] = {
    {1, 1, 0},       {2, 26, 6},      {27, 30, 33},    {31, 35, 42},    {36, 69, 48},
    {70, 75, 83},    {76, 103, 90},   {104, 104, 47},  {105, 108, 118}, {109, 112, 38},
    {113, 113, 37},  {114, 114, 89},  {115, 118, 122}, {121, 121, 128}, {122, 122, 82},
    {123, 128, 129}, {129, 129, 3},   {130, 130, 135}, {131, 132, 4},   {133, 134, 136},
    {135, 136, 31},  {137, 137, 138}, {138, 139, 1},   {140, 140, 139}, {141, 142, 141},
    {143, 143, 140}, {144, 144, 143},
};
}  // namespace

int RoutineEntryForId(int id) {
    for (const IdRange& r : kRanges)
        if (id >= r.firstId && id <= r.lastId) return r.firstEntry + (id - r.firstId);
    return kNoEntry;  // out of range, and ids 119 and 120
}
