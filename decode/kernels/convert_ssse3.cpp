// SSSE3 row conversions: built with -mssse3 and run only where the processor has
// SSSE3 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <tmmintrin.h>

#include <cstring>

namespace kernels {

namespace {

// Four RGBA pixels per step: colour packed to 12 bytes, alpha to 4. The store of 16
// bytes lands at 3i, never past the source bytes still to be read (at 4i + 16).
size_t SplitRgba8(uint8_t* d, uint8_t* alpha, size_t pixels) {
    const __m128i colour = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i alphas = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 4 <= pixels && 4 * i + 16 <= 4 * pixels; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        int a = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, alphas));
        std::memcpy(alpha + i, &a, 4);
        __m128i c = _mm_shuffle_epi8(v, colour);
        // 12 bytes written; the 4 after them hold bytes of this block already read.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * i), c);
        int tail = _mm_cvtsi128_si32(_mm_srli_si128(c, 8));
        std::memcpy(d + 3 * i + 8, &tail, 4);
    }
    return i;
}

}  // namespace

// Against the SSE2 path's pixel-by-pixel split of RGBA8: the gain is measured by
// decode_bench's rgba8 images, where this split was taken before the table too.
void FillConvertSsse3(Table& t) { t.splitRgba8 = SplitRgba8; }

}  // namespace kernels

#endif  // PNGF_X86_64
