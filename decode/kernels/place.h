// Placement of one pass row's pixels into an output row. rowbytes::PlacePassPixels
// is the scalar reference (place_scalar.cpp); PlacePassRow and MergeEvenRow
// (place.cpp) give the same bytes specialised by pixel size and column step, with
// the kernels of the table (place_sse2.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/adam7.h"
#include "decode/kernels/cpu.h"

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

// With the kernels of the active table; the forms taking a table first let tests
// and benchmarks force each set.
void PlacePassRow(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                  uint32_t firstColumn, uint32_t columnStep, uint32_t width, rowbytes::GammaMaps gamma);
void PlacePassRow(const kernels::Table& table, std::span<uint8_t> out, std::span<const uint8_t> pass,
                  uint32_t pixelBits, uint32_t firstColumn, uint32_t columnStep, uint32_t width,
                  rowbytes::GammaMaps gamma);

// Even output row `row` of an Adam7 image with whole-byte pixels, written straight
// from the rows of its passes (pass[p]: pass p's data bytes, passBytes[p] of them;
// index p is pass p + 1) with no clearing first. The same bytes as clearing `out`
// and placing each pass; false, with nothing written, when a pass row is missing or
// not of its pass's size, or the pixel size is not 1, 2, 3, 4, 6 or 8 bytes.
bool MergeEvenRow(std::span<uint8_t> out, uint32_t row, const uint8_t* const pass[7], const uint32_t passBytes[7],
                  uint32_t pixelBytes, uint32_t width);
bool MergeEvenRow(const kernels::Table& table, std::span<uint8_t> out, uint32_t row, const uint8_t* const pass[7],
                  const uint32_t passBytes[7], uint32_t pixelBytes, uint32_t width);
