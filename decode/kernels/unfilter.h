// Reversing the PNG row filters in place. UnfilterRow is the one entry: it maps a
// first row to an empty previous row and the filter type to a kernel of the table
// chosen for this processor (decode/kernels/cpu.h). rowbytes:: holds the scalar
// reference over byte spans, which is the fallback and what every kernel is tested
// against byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/kernels/cpu.h"

constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;
constexpr uint8_t kFilterAverage = 3;
constexpr uint8_t kFilterPaeth = 4;

// `row` holds `length` data bytes (no filter-type byte); `prev` is the previous
// reconstructed row of the same length, or null for a first row, whose row above
// counts as zeros. `pixelBytes` is 1 to 8 (pixels of fewer bits use 1); other
// values take the reference. Types other than 1 to 4 leave the row as stored.
void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t length, uint32_t pixelBytes);
// The same with the kernels of a given table, so tests can force each set.
void UnfilterRow(const kernels::Table& table, uint8_t type, uint8_t* row, const uint8_t* prev, size_t length,
                 uint32_t pixelBytes);

// `rowCount` stored rows back to back at `stride` (at least length + 1): row i's
// filter-type byte at rows[i * stride], its `length` data bytes after it, all
// unfiltered in place, each row against the one before; `prevOfFirst` is the data
// of the row above the first, or null for a first row of an image or pass. The
// same bytes as UnfilterRow row after row, a row of an unknown type too (left as
// stored, and still the row above the next); groups of rows of any types go
// through the table's mixed strip kernels where it has one for the pixel size,
// else runs of Paeth rows through its Paeth strip kernels.
void UnfilterStrip(uint8_t* rows, size_t stride, size_t rowCount, const uint8_t* prevOfFirst, size_t length,
                   uint32_t pixelBytes);
void UnfilterStrip(const kernels::Table& table, uint8_t* rows, size_t stride, size_t rowCount,
                   const uint8_t* prevOfFirst, size_t length, uint32_t pixelBytes);

namespace rowbytes {

// `prev` is the previous reconstructed row; an empty span stands for a first row,
// whose previous row counts as zero bytes whatever any buffer holds. A non-empty
// `prev` shorter than `data` limits the work to the bytes it covers.
void UnfilterSub(std::span<uint8_t> data, size_t pixelBytes);
void UnfilterUp(std::span<uint8_t> data, std::span<const uint8_t> prev);
void UnfilterAverage(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes);
void UnfilterPaeth(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes);

// The library's one Paeth predictor, chosen from the order of the three bytes
// without absolute values; ties go to left, then up, then corner. Out of line, so
// that no copy of it is compiled under another instruction set's flags.
uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t corner);

}  // namespace rowbytes
