// Row conversions of delivery with vector kernels where the processor has them:
// the same bytes as rowbytes::SplitAlpha, KeepHighBytes, ClampPaletteIndices and
// WidenTwoBitSamples, which stay the reference; no branch depends on a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);
void KeepHighBytesRow(std::span<uint8_t> data, size_t samples);
void ClampPaletteRow(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount);
void WidenTwoBitRow(std::span<uint8_t> data, size_t sourceBytes, bool palette);
