// SSE4.1 unfilter kernels: Paeth one pixel per step in 16-bit lanes, from the
// formula (abs, min, compare, blend). Built with -msse4.1 and run only where the
// processor has SSE4.1 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/block_x86.h"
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

// The figures behind each rule are in bench/KERNELS.md (SSE4.1, Paeth strips, mixed
// strips).
// Paeth one pixel per step at 3, 4, 6 and 8 bytes per pixel, where it beats the SSE2
// plans; at 1 and 2 bytes the plans are as fast or faster and stay.
// Paeth strips with blends at every size: the blends make them faster than SSSE3's.
// Mixed strips at 1, 2 and 4 bytes: a group of rows of several types, one predictor
// per lane group, beats the rows one by one once they cost enough (the cost rule of
// unfilter.cpp); groups of Paeth rows alone keep the Paeth strip, which is faster.
// Sub and Average keep the SSSE3 and SSE2 kernels: their 8 + 4 byte stores were
// checked again, and they are bound by the pixel chain, not by store forwarding.
void FillUnfilterSse41(Table& t) {
    t.unfilter[kPaeth][2] = Paeth<3>;
    t.unfilter[kPaeth][3] = Paeth<4>;
    t.unfilter[kPaeth][5] = Paeth<6>;
    t.unfilter[kPaeth][7] = Paeth<8>;
    t.paethStrip[0] = PaethStripWave<1, true>;
    t.paethStrip[1] = PaethStripWave<2, true>;
    t.paethStrip[2] = PaethStripWave<3, true>;
    t.paethStrip[3] = PaethStripWave<4, true>;
    t.paethStrip[5] = PaethStripWave<6, true>;
    t.paethStrip[7] = PaethStripWave<8, true>;
    t.mixedStrip[0] = MixedStripWave<1>;
    t.mixedStrip[1] = MixedStripWave<2>;
    t.mixedStrip[3] = MixedStripWave<4>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
