// The Adam7 pass layout: one table, from which pass sizes, placement and the passes
// of each output row are derived.
#pragma once

#include <cstdint>

namespace adam7 {

constexpr uint32_t kPassCount = 7;

struct Pass {
    uint32_t firstRow, rowStep, firstColumn, columnStep;
};
// Index p is Adam7 pass p + 1.
inline constexpr Pass kPasses[kPassCount] = {
    {0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1},
};

// Pixels of pass p on each of its rows, for an image `width` wide.
constexpr uint32_t PassColumns(uint32_t p, uint32_t width) {
    const Pass& g = kPasses[p];
    return width > g.firstColumn ? (width - g.firstColumn - 1) / g.columnStep + 1 : 0;
}
// Rows of pass p, for an image `height` high.
constexpr uint32_t PassRows(uint32_t p, uint32_t height) {
    const Pass& g = kPasses[p];
    return height > g.firstRow ? (height - g.firstRow - 1) / g.rowStep + 1 : 0;
}
constexpr bool HasRow(uint32_t p, uint32_t outputRow) {
    return outputRow % kPasses[p].rowStep == kPasses[p].firstRow;
}

// The passes that have pixels on output row r, in pass order, which is the order
// they are fetched in. Row classes repeat every 8 rows.
struct RowPasses {
    uint8_t count;
    uint8_t pass[4];
};
constexpr RowPasses ComputePassesForRow(uint32_t r) {
    RowPasses passes{};
    for (uint32_t p = 0; p < kPassCount; ++p)
        if (HasRow(p, r)) passes.pass[passes.count++] = static_cast<uint8_t>(p);
    return passes;
}
// Every row step divides 8, so the row's class modulo 8 decides.
inline constexpr RowPasses kRowClasses[8] = {
    ComputePassesForRow(0), ComputePassesForRow(1), ComputePassesForRow(2), ComputePassesForRow(3),
    ComputePassesForRow(4), ComputePassesForRow(5), ComputePassesForRow(6), ComputePassesForRow(7),
};
constexpr RowPasses PassesForRow(uint32_t r) { return kRowClasses[r & 7]; }
static_assert(PassesForRow(0).count == 4 && PassesForRow(4).count == 3 && PassesForRow(2).count == 2 &&
              PassesForRow(1).count == 1);

}  // namespace adam7
