// Row conversions of delivery with vector kernels where the processor has them:
// the same bytes as rowbytes::SplitAlpha and rowbytes::KeepHighBytes, which stay the
// reference, for the layouts that dominate (8-bit alpha split, 16-to-8 cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);
void KeepHighBytesRow(std::span<uint8_t> data, size_t samples);
