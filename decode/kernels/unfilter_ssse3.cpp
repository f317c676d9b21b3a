// SSSE3 unfilter kernels: Sub at 3 and 6 bytes per pixel, whose carry from one
// 12-byte block to the next is one byte shuffle. Built with -mssse3 and run only
// where the processor has SSSE3 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/block_x86.h"
#include "decode/kernels/unfilter_x86.h"

namespace kernels {

namespace {

// The block's prefix sum over pixels needs only its stored bytes; what waits on the
// block before is an add and the shuffle that repeats its last pixel.
template <int B>
void SubTriple(uint8_t* d, const uint8_t*, size_t n) {
    const __m128i last = B == 3 ? _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, -1, -1, -1, -1)
                                : _mm_setr_epi8(6, 7, 8, 9, 10, 11, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1);
    __m128i carry = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= n; x += 12) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        v = _mm_add_epi8(v, _mm_slli_si128(v, B));
        if constexpr (B == 3) v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, carry);
        Store12(d + x, v);
        carry = _mm_shuffle_epi8(v, last);
    }
    for (size_t i = x < B ? B : x; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (SSSE3, Paeth strips).
// Sub at 3 and 6 bytes per pixel: the shuffle carry beats SSE2's shifts.
// Paeth strips (unfilter_x86.h, selects by and/or) at every size: a strip unfilters
// its rows several times faster than one row after another.
void FillUnfilterSsse3(Table& t) {
    t.unfilter[kSub][2] = SubTriple<3>;
    t.unfilter[kSub][5] = SubTriple<6>;
    t.paethStrip[0] = PaethStripWave<1, false>;
    t.paethStrip[1] = PaethStripWave<2, false>;
    t.paethStrip[2] = PaethStripWave<3, false>;
    t.paethStrip[3] = PaethStripWave<4, false>;
    t.paethStrip[5] = PaethStripWave<6, false>;
    t.paethStrip[7] = PaethStripWave<8, false>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
