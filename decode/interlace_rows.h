// Placement of one pass row's pixels into an output row, specialised by pixel size
// and column step: the same bytes as rowbytes::PlacePassPixels, which stays the
// reference they are tested against.
#pragma once

#include <cstdint>
#include <span>

#include "decode/interlace_place.h"

void PlacePassRow(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                  uint32_t firstColumn, uint32_t columnStep, uint32_t width, rowbytes::GammaMaps gamma);
