// SSE4.1 unfilter kernels: Paeth one pixel per step in 16-bit lanes, from the
// formula (abs, min, compare, blend). Built with -msse4.1 and run only where the
// processor has SSE4.1 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/unfilter_x86.h"

namespace kernels {

namespace {

template <int B>
void StoreNarrow(uint8_t* p, __m128i v16) {
    StorePixel<B>(p, _mm_packus_epi16(v16, v16));
}

// The serial chain per pixel is sub, abs, add, abs, min, compare, blend, add: the
// distances to up (|b - c|) and the choice between up and corner's inputs wait on
// nothing. Every lane holds a byte value, so the final add is a byte add that
// leaves the high bytes zero without a mask.
template <int B>
void Paeth(uint8_t* d, const uint8_t* up, size_t n) {
    if (!PaethLead<B>(d, up, n)) return;
    __m128i a = _mm_cvtepu8_epi16(LoadPixel<B>(d));
    __m128i c = _mm_cvtepu8_epi16(LoadPixel<B>(up));
    auto step = [&](__m128i raw, __m128i b) {
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = _mm_abs_epi16(bc);  // |p - left|
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pb = _mm_abs_epi16(ac);  // |p - up|
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(ac, bc));  // |p - corner|
        const __m128i upOrCorner = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        const __m128i notLeft = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        a = _mm_add_epi8(raw, _mm_blendv_epi8(a, upOrCorner, notLeft));
        c = b;
    };
    size_t x = B;
    for (; x + kWide<B> <= n; x += B) {
        step(_mm_cvtepu8_epi16(LoadWide<B>(d + x)), _mm_cvtepu8_epi16(LoadWide<B>(up + x)));
        StoreNarrow<B>(d + x, a);
    }
    for (; x + B <= n; x += B) {
        step(_mm_cvtepu8_epi16(LoadPixel<B>(d + x)), _mm_cvtepu8_epi16(LoadPixel<B>(up + x)));
        StoreNarrow<B>(d + x, a);
    }
    PaethBytes(d, up, x, n, B);
}

}  // namespace

// Fastest of five runs of unfilter_bench (4000-pixel rows, random and smooth
// alike), GB/s, one pixel per step against the SSE2 plans: 3 bytes per pixel 1.23
// against 0.90 (1.37x), 4: 1.63 against 1.13 (1.44x), 6: 2.38 against 1.32 (1.80x),
// 8: 3.15 against 1.42 (2.22x). At 1 and 2 bytes the plans stay: 0.60 against 0.36
// and 0.74 against 0.72 (medians of the run that timed both).
void FillSse41(Table& t) {
    t.unfilter[kPaeth][2] = Paeth<3>;
    t.unfilter[kPaeth][3] = Paeth<4>;
    t.unfilter[kPaeth][5] = Paeth<6>;
    t.unfilter[kPaeth][7] = Paeth<8>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
