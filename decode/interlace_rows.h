// Placement of one pass row's pixels into an output row, specialised by pixel size
// and column step: the same bytes as rowbytes::PlacePassPixels, which stays the
// reference they are tested against.
#pragma once

#include <cstdint>
#include <span>

#include "decode/interlace_place.h"

void PlacePassRow(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                  uint32_t firstColumn, uint32_t columnStep, uint32_t width, rowbytes::GammaMaps gamma);

// Even output row `row` of an Adam7 image with whole-byte pixels, written straight
// from the rows of its passes (pass[p]: pass p's data bytes, passBytes[p] of them;
// index p is pass p + 1) with no clearing first. The same bytes as clearing `out`
// and placing each pass; false, with nothing written, when a pass row is missing or
// not of its pass's size, or the pixel size is not 1, 2, 3, 4, 6 or 8 bytes.
bool MergeEvenRow(std::span<uint8_t> out, uint32_t row, const uint8_t* const pass[7], const uint32_t passBytes[7],
                  uint32_t pixelBytes, uint32_t width);
