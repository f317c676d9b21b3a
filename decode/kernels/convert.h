// In-place byte work on one row's data bytes: palette index repair and the
// conversions to the layouts the host accepts. rowbytes:: holds the scalar reference
// forms (convert_scalar.cpp); the *Row functions give the same bytes with vector
// kernels where the processor has them (convert_sse2.cpp, convert_ssse3.cpp), and
// no branch of theirs depends on a byte. Every function stays inside the spans it
// is given, whatever the counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/kernels/cpu.h"

namespace rowbytes {

// Indices of `bitDepth` bits (8, 4 or 2; other depths are left alone) at or beyond
// `paletteCount` become paletteCount - 1. A byte is rewritten only when one of its
// fields was out of range.
void ClampPaletteIndices(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount);

// Moves the alpha sample of each of `width` pixels out of the row into `alpha` (its
// high byte for 16-bit samples) and packs the colour samples, still at full depth,
// from the start of the row. `rgb` chooses three colour samples over one.
void SplitAlpha(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);

// Keeps the high byte of each of the first `samples` big-endian 16-bit samples,
// packed from the start of the row.
void KeepHighBytes(std::span<uint8_t> data, size_t samples);

// Widens the first `sourceBytes` bytes of 2-bit samples to 4-bit samples, two per
// byte, in place; `data` must have room for 2 * sourceBytes. Palette indices keep
// their value, grey levels repeat their two bits (value * 5).
void WidenTwoBitSamples(std::span<uint8_t> data, size_t sourceBytes, bool palette);

}  // namespace rowbytes

void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);
// The same with the kernels of a given table, so tests can force each set.
void SplitAlphaRow(const kernels::Table& table, std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb);
void KeepHighBytesRow(std::span<uint8_t> data, size_t samples);
void ClampPaletteRow(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount);
void WidenTwoBitRow(std::span<uint8_t> data, size_t sourceBytes, bool palette);
