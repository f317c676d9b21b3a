// SSSE3 row conversion kernels: built with -mssse3 and run only where the processor
// has SSSE3 (kernels::Supported). As in convert_sse2.cpp, each block is loaded whole
// before its stores, which end before the next block's source bytes.
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <tmmintrin.h>

#include "decode/kernels/block_x86.h"

namespace kernels {

namespace {

// Sixteen RGBA8 pixels in four registers: 48 colour bytes in three stores, 16 alpha
// bytes in one.
void StoreSplit(const __m128i (&v)[4], uint8_t* colour, uint8_t* alpha) {
    const __m128i rgb = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i c[4];
    for (int k = 0; k < 4; ++k) c[k] = _mm_shuffle_epi8(v[k], rgb);
    Store(colour, _mm_or_si128(c[0], _mm_slli_si128(c[1], 12)));
    Store(colour + 16, _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8)));
    Store(colour + 32, _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4)));
    const __m128i a01 = _mm_unpacklo_epi32(_mm_shuffle_epi8(v[0], a), _mm_shuffle_epi8(v[1], a));
    const __m128i a23 = _mm_unpacklo_epi32(_mm_shuffle_epi8(v[2], a), _mm_shuffle_epi8(v[3], a));
    Store(alpha, _mm_unpacklo_epi64(a01, a23));
}

// Sixteen pixels per step: 64 source bytes read, 48 written at 3i, before 4i + 64.
size_t SplitRgba8(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8_t* s = src + 4 * i;
        const __m128i v[4] = {Load(s), Load(s + 16), Load(s + 32), Load(s + 48)};
        StoreSplit(v, colour + 3 * i, alpha + i);
    }
    return i;
}

// Sixteen 16-bit pixels per step: the high bytes of 128 source bytes make sixteen
// RGBA8 pixels, split as above.
size_t SplitHighRgba16(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8_t* s = src + 8 * i;
        __m128i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_packus_epi16(_mm_and_si128(Load(s + 32 * k), low), _mm_and_si128(Load(s + 32 * k + 16), low));
        StoreSplit(v, colour + 3 * i, alpha + i);
    }
    return i;
}

}  // namespace

// The RGBA8 split and the RGBA16 split and cut, whose byte shuffles SSE2 lacks: each
// beats the SSE2 table's (the scalar reference for these) several times over
// (bench/KERNELS.md, row conversions, SSSE3).
void FillConvertSsse3(Table& t) {
    t.splitRgba8 = SplitRgba8;
    t.splitHighRgba16 = SplitHighRgba16;
}

}  // namespace kernels

#endif  // PNGF_X86_64
