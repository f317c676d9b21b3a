// The pieces every x86 kernel family shares: the 16-byte unaligned load and store,
// and the unpacks that interleave pixels of 1, 2, 4 and 8 bytes. Included only by
// the instruction-set files (an unfilter file before unfilter_x86.h, whose transpose
// is built on the unpacks: the layout check lets no shared header include another);
// internal linkage, so no copy built for a wider set stands in for another file's.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kernels {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The pixels of B bytes of the low halves of x and y (kHigh: the high halves),
// alternating, x's first. A 256-bit vector does so in each 128-bit half, the only
// width the AVX2 files use it at.
template <int B, bool kHigh, typename V>
inline V Unpack(V x, V y) {
    static_assert(B == 1 || B == 2 || B == 4 || B == 8, "pixels that fill whole unpack lanes");
    if constexpr (sizeof(V) == sizeof(__m128i)) {
        if constexpr (B == 1) return kHigh ? _mm_unpackhi_epi8(x, y) : _mm_unpacklo_epi8(x, y);
        else if constexpr (B == 2) return kHigh ? _mm_unpackhi_epi16(x, y) : _mm_unpacklo_epi16(x, y);
        else if constexpr (B == 4) return kHigh ? _mm_unpackhi_epi32(x, y) : _mm_unpacklo_epi32(x, y);
        else return kHigh ? _mm_unpackhi_epi64(x, y) : _mm_unpacklo_epi64(x, y);
    } else {
        static_assert(sizeof(V) == sizeof(__m256i));
        if constexpr (B == 1) return kHigh ? _mm256_unpackhi_epi8(x, y) : _mm256_unpacklo_epi8(x, y);
        else if constexpr (B == 2) return kHigh ? _mm256_unpackhi_epi16(x, y) : _mm256_unpacklo_epi16(x, y);
        else if constexpr (B == 4) return kHigh ? _mm256_unpackhi_epi32(x, y) : _mm256_unpacklo_epi32(x, y);
        else return kHigh ? _mm256_unpackhi_epi64(x, y) : _mm256_unpacklo_epi64(x, y);
    }
}

}  // namespace
}  // namespace kernels
