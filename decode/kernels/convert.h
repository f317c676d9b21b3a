// Byte work on one row's data bytes: palette index repair and the conversions to the
// layouts the host accepts. rowbytes:: holds the scalar reference forms
// (convert_scalar.cpp); the *Row functions (convert.cpp) give the same bytes with the
// kernels of the table (convert_sse2.cpp, convert_ssse3.cpp), and no branch of theirs
// depends on a byte. Every function stays inside the spans it is given, whatever the
// counts.
//
// Each conversion reads a source row and writes destination rows in one pass, so an
// unfiltered row can stay intact for the row predicted from it. A destination may
// start at the source's own first byte (the conversion then runs in place, which the
// forms taking one data span do) or lie apart from it; any other overlap is not
// allowed. WidenTwoBit is the exception: it grows its row, so its in-place form runs
// from the end and its two-span form wants a destination apart from the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/kernels/cpu.h"

namespace rowbytes {

// `dst` gets the first min(src, dst) bytes of `src` with its indices of `bitDepth`
// bits (8, 4 or 2; other depths are copied) at or beyond `paletteCount` made
// paletteCount - 1. The in-place form rewrites a byte only when one of its fields was
// out of range.
void ClampPaletteIndices(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t bitDepth,
                         uint32_t paletteCount);
void ClampPaletteIndices(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount);

// Writes the alpha sample of each of `width` pixels of `src` to `alpha` (its high byte
// for 16-bit samples) and the colour samples, still at full depth, packed into
// `colour`. `rgb` chooses three colour samples over one.
void SplitAlpha(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha, uint32_t width,
                uint32_t bitDepth, bool rgb);
void SplitAlpha(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);

// The same for 16-bit samples, keeping only the high byte of the colour samples too:
// one pass where SplitAlpha and KeepHighBytes would take two.
void SplitAlphaHighBytes(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha,
                         uint32_t width, bool rgb);

// Keeps the high byte of each of the first `samples` big-endian 16-bit samples of
// `src`, packed into `dst`. A last sample cut short still has its high byte.
void KeepHighBytes(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t samples);
void KeepHighBytes(std::span<uint8_t> data, size_t samples);

// Widens the first `sourceBytes` bytes of 2-bit samples to 4-bit samples, two bytes
// for each. Palette indices keep their value, grey levels repeat their two bits
// (value * 5). The in-place form needs room for 2 * sourceBytes in `data`.
void WidenTwoBitSamples(std::span<const uint8_t> src, size_t sourceBytes, std::span<uint8_t> dst, bool palette);
void WidenTwoBitSamples(std::span<uint8_t> data, size_t sourceBytes, bool palette);

}  // namespace rowbytes

// The rowbytes:: conversions with the kernels of the active table; the forms taking a
// table first let tests and benchmarks force each set.
void SplitAlphaRow(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb);
void SplitAlphaRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> colour,
                   std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);
void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb);
void SplitAlphaRow(const kernels::Table& table, std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb);

void SplitAlphaHighBytesRow(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha,
                            uint32_t width, bool rgb);
void SplitAlphaHighBytesRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> colour,
                            std::span<uint8_t> alpha, uint32_t width, bool rgb);

void KeepHighBytesRow(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t samples);
void KeepHighBytesRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> dst,
                      size_t samples);
void KeepHighBytesRow(std::span<uint8_t> data, size_t samples);

void ClampPaletteRow(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t bitDepth, uint32_t paletteCount);
void ClampPaletteRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> dst,
                     uint32_t bitDepth, uint32_t paletteCount);
void ClampPaletteRow(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount);

void WidenTwoBitRow(std::span<const uint8_t> src, size_t sourceBytes, std::span<uint8_t> dst, bool palette);
void WidenTwoBitRow(const kernels::Table& table, std::span<const uint8_t> src, size_t sourceBytes,
                    std::span<uint8_t> dst, bool palette);
void WidenTwoBitRow(std::span<uint8_t> data, size_t sourceBytes, bool palette);
