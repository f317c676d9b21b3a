// Adam7 layout and the placement of one pass row's pixels into an output row, as a
// pure function over byte spans. Scalar reference form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

namespace rowbytes {

// Gamma maps for placed pixels; a null table maps nothing. table4 has 16 entries of
// 4 bits (used for 4-bit pixels), table8 256 entries (every byte of wider pixels).
struct GammaMaps {
    const uint8_t* table4 = nullptr;
    const uint8_t* table8 = nullptr;
};

// Puts pixel k of `pass` at column firstColumn + k * columnStep of `out`, for every
// such column below `width`. Pixels of pixelBits (1, 2, 4 or a multiple of 8) are
// packed most significant bits first; `out` must have been cleared, since sub-byte
// pixels are ORed in. 1- and 2-bit pixels are never mapped. Placement stops at the
// first pixel that either span cannot hold.
void PlacePassPixels(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                     uint32_t firstColumn, uint32_t columnStep, uint32_t width, GammaMaps gamma);

}  // namespace rowbytes
