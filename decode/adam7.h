// The Adam7 pass layout.
#pragma once

#include <cstdint>

namespace adam7 {

struct Pass {
    uint32_t firstRow, rowStep, firstColumn, columnStep;
};
// Index p is Adam7 pass p + 1.
inline constexpr Pass kPasses[7] = {
    {0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1},
};

// The passes that have pixels on output row r, in the order they are fetched.
struct RowPasses {
    uint8_t count;
    uint8_t pass[4];
};
inline constexpr RowPasses PassesForRow(uint32_t r) {
    switch (r & 7) {
        case 0: return {4, {0, 1, 3, 5}};
        case 4: return {3, {2, 3, 5, 0}};
        case 2:
        case 6: return {2, {4, 5, 0, 0}};
        default: return {1, {6, 0, 0, 0}};
    }
}

}  // namespace adam7
