// SSE2 pass placement kernels, part of x86-64 itself, for pixels of 1, 2, 4 and 8
// bytes: one unpack spreads a block of them over two. Each does whole blocks from
// the start of the row and leaves the rest to the portable loops (place.cpp).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <emmintrin.h>

#include "decode/kernels/block_x86.h"

namespace kernels {

namespace {

// 16 bytes of each source to 32 of dst per step.
template <size_t B>
size_t Interleave(uint8_t* dst, const uint8_t* even, const uint8_t* odd, size_t pairs) {
    constexpr size_t perStep = 16 / B;
    size_t k = 0;
    for (; k + perStep <= pairs; k += perStep) {
        const __m128i a = Load(even + k * B), b = Load(odd + k * B);
        Store(dst + 2 * B * k, Unpack<B, false>(a, b));
        Store(dst + 2 * B * k + 16, Unpack<B, true>(a, b));
    }
    return k;
}

// 16 source bytes widen to two 16-byte output blocks whose other pixels, belonging
// to other passes, are kept.
template <size_t B>
size_t CopyStepTwo(uint8_t* dst, const uint8_t* src, size_t pixels, size_t room) {
    constexpr size_t perStep = 16 / B;
    const __m128i ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
    const __m128i keep = Unpack<B, false>(zero, ones);  // the same for both halves
    size_t k = 0;
    for (; k + perStep <= pixels && 2 * B * k + 32 <= room; k += perStep) {
        const __m128i v = Load(src + k * B);
        uint8_t* d = dst + 2 * B * k;
        Store(d, _mm_or_si128(_mm_and_si128(Load(d), keep), Unpack<B, false>(v, zero)));
        Store(d + 16, _mm_or_si128(_mm_and_si128(Load(d + 16), keep), Unpack<B, true>(v, zero)));
    }
    return k;
}

template <size_t... B>
void FillFor(Table& t) {
    ((t.interleave[B - 1] = Interleave<B>, t.copyStepTwo[B - 1] = CopyStepTwo<B>), ...);
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (placement, SSE2).
// The interleave (even row merge) at 1, 2, 4 and 8 bytes per pixel, where it at least
// keeps up with the portable loops, which the compiler vectorises.
// The step-2 copy (pass 6) at 1, 2 and 4 bytes, where it beats the portable loop; at 8
// bytes the portable loop is faster and stays.
// Pixels of 3 and 6 bytes fill no whole unpack lane: their interleave is
// place_ssse3.cpp's.
void FillPlaceSse2(Table& t) {
    FillFor<1, 2, 4, 8>(t);
    t.copyStepTwo[7] = nullptr;
}

}  // namespace kernels

#endif  // PNGF_X86_64
