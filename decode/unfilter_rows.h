// Reversing the PNG row filters on plain bytes, with vector kernels where the
// processor has them. The scalar functions are the reference the kernels are tested
// against byte for byte; UnfilterRow picks the kernels once per process.
//
// `data` holds the row's `length` data bytes (no filter-type byte) and is rewritten
// in place; `prev` is the previous reconstructed row of the same length, never read
// for a first row (which is unfiltered as if the row above were zero). `pixelBytes`
// is 1, 2, 3, 4, 6 or 8; any other value takes the scalar path.
#pragma once

#include <cstdint>

enum class UnfilterKernels { Scalar, Vector, Wide };

constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;
constexpr uint8_t kFilterAverage = 3;
constexpr uint8_t kFilterPaeth = 4;

// Filter types 1 to 4; every other type leaves the row as stored.
void UnfilterRowScalar(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                       bool firstRow);
void UnfilterRowVector(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                       bool firstRow);
void UnfilterRow(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                 bool firstRow);

// The SSE2 kernels with the Paeth plans made by AVX2; false, with the row left as
// it was, where the processor lacks AVX2.
bool UnfilterRowWide(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                     bool firstRow);

// The kernels UnfilterRow uses: Wide where the processor has AVX2, else Vector.
UnfilterKernels ActiveUnfilterKernels();
