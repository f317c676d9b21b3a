// The 16-byte unaligned load and store the x86 conversion and placement kernels
// share. Included only by the instruction-set files; internal linkage, as in
// unfilter_x86.h, so no copy built for a wider set stands in for another file's.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kernels {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace
}  // namespace kernels
