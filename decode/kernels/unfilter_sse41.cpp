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

// Fastest of five runs of unfilter_bench (4000-pixel rows, random and smooth
// alike), GB/s, one pixel per step against the SSE2 plans: 3 bytes per pixel 1.23
// against 0.90 (1.37x), 4: 1.63 against 1.13 (1.44x), 6: 2.38 against 1.32 (1.80x),
// 8: 3.15 against 1.42 (2.22x). At 1 and 2 bytes the plans stay: 0.60 against 0.36
// and 0.74 against 0.72 (medians of the run that timed both).
// Paeth strips with blends, 16 rows of 4000 pixels, GB/s against this table's rows
// one by one: 1 byte per pixel 2.50 against 0.55 (4.5x), 2: 3.13 against 0.69
// (4.5x), 4: 3.74 against 1.48 (2.5x), 8: 3.77 against 2.81 (1.34x); 8 rows at 1
// byte 1.38 (2.5x). The strip takes about as long for fewer rows than its lanes
// hold, so UnfilterStrip (unfilter.cpp) sends a group row by row below 5 rows at 1
// byte (4 rows of 16 lanes: about 2.74 x 4 / 16 = 0.69, no better than the rows'
// 0.68 under AVX2) and below 3 at 2 bytes. 3 and 6 bytes per pixel in lanes of 4
// and 8: 2.64 against 1.13 (2.3x) and 2.80 against 2.14 (1.31x); under AVX2, 2.64
// against 1.24 (2.1x) and 2.80 against 2.13 (1.31x).
// Checked again, and kept: Sub at 3 and 6 bytes (SSSE3 carry, 8 + 4 byte stores)
// runs 10.1 and 9.5, Average (12-byte blocks, same stores) 3.46 and 6.1, both
// bounded by the pixel chain, not by store forwarding; these pixel steps at 3, 4,
// 6 and 8 bytes measure 1.12, 1.49, 2.17, 2.89 against the AVX2 plans' 1.24 and
// 1.61 at 3 and 4 bytes, as the table has them.
// Strips of mixed types at 1 and 2 bytes per pixel (one predictor per lane
// group), 16 rows of 4000 pixels, fastest of five, GB/s against UnfilterStrip
// with only Paeth runs in strips: Paeth with every fourth row Sub or Average, 1
// byte 2.21 against 0.68 (3.2x), 2 bytes 2.75 against 1.31 (2.1x); each row a
// random type of the five, 1 byte 2.21 against 1.67 (1.3x); at 2 bytes such
// groups cost too little row by row and stay there. The Paeth strip alone runs
// 2.63 and 3.34, so groups of Paeth rows alone keep it (unfilter.cpp). At 4 bytes,
// groups of 4, with the predictors below: Paeth with every other row Average 3.53
// against 2.42 (1.46x), with one Sub row of four 4.05 against 2.99 (1.35x).
// Groups of Sub, Up and Paeth rows alone as Paeth with the corner moved
// (unfilter_x86.h), the others as that and one blend for Average and None, against
// four predictors and three blends a step, 16 rows, fastest of ten: Paeth with
// every eighth row Sub, 1 byte 2.69 against 2.40 (1.12x; the Paeth strip 2.87 in
// the same run), 2 bytes 3.27 against 2.96 (1.10x, the AVX2 table's too); every
// fourth row Sub or Average, 1 byte 2.51 against 2.40 (1.05x), 2 bytes 2.98
// against 2.96; random types, 1 byte 2.50 against 2.40 (1.04x), 2 bytes 2.77
// against 2.81 (8 rows 3.50 against 3.58; most such groups go row by row).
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
