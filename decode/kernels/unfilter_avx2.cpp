// AVX2 unfilter kernels: the Paeth plans made 16 bytes at a time. Built with
// -mavx2 and run only where the processor has AVX2 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/unfilter_x86.h"

namespace kernels {

namespace {

template <bool kLanes>
inline void PlanWide(__m256i b, __m256i c, __m256i x, PaethPlans& P, size_t j) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1), low8 = _mm256_set1_epi16(255);
    __m256i dd = _mm256_sub_epi16(b, c);
    __m256i neg = _mm256_cmpgt_epi16(zero, dd);
    __m256i ad = _mm256_abs_epi16(dd);
    __m256i lo = _mm256_sub_epi16(_mm256_sub_epi16(c, ad), _mm256_andnot_si256(neg, ad));
    __m256i hi = _mm256_add_epi16(_mm256_add_epi16(c, ad), _mm256_and_si256(neg, ad));
    __m256i mid = _mm256_srai_epi16(
        _mm256_sub_epi16(_mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(c, c), dd), one), neg), 1);
    __m256i pickLow = _mm256_blendv_epi8(c, b, neg), pickHigh = _mm256_blendv_epi8(b, c, neg);
    __m256i lo1 = _mm256_add_epi16(lo, one);
    __m256i width = _mm256_max_epi16(_mm256_sub_epi16(_mm256_sub_epi16(hi, lo), one), zero);
    __m256i outLow = _mm256_and_si256(_mm256_add_epi16(x, pickLow), low8);
    __m256i outHigh = _mm256_and_si256(_mm256_add_epi16(x, pickHigh), low8);
    auto at = [](int16_t* p) { return reinterpret_cast<__m256i*>(p); };
    if constexpr (kLanes) {
        const __m256i sign = _mm256_set1_epi16(-32768);
        _mm256_store_si256(at(P.lo + j), _mm256_sub_epi16(sign, lo1));
        _mm256_store_si256(at(P.hi + j), _mm256_xor_si256(width, sign));
        _mm256_store_si256(at(P.mid + j), _mm256_sub_epi16(mid, one));
        _mm256_store_si256(at(P.outHigh + j), _mm256_xor_si256(outHigh, outLow));
    } else {
        _mm256_store_si256(at(P.lo + j), lo1);
        _mm256_store_si256(at(P.hi + j), width);
        _mm256_store_si256(at(P.mid + j), mid);
        _mm256_store_si256(at(P.outHigh + j), outHigh);
    }
    _mm256_store_si256(at(P.outLow + j), outLow);
    _mm256_store_si256(at(P.stored + j), x);
}

inline __m256i Widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <int B, bool kLanes>
void MakePaethPlansWide(const uint8_t* d, const uint8_t* up, size_t s, size_t e, PaethPlans& P) {
    size_t i = s, j = 0;
    for (; i + 16 <= e; i += 16, j += 16) PlanWide<kLanes>(Widen16(up + i), Widen16(up + i - B), Widen16(d + i), P, j);
    if (i < e) {
        alignas(16) uint8_t b[16] = {}, c[16] = {}, x[16] = {};
        std::memcpy(b, up + i, e - i);
        std::memcpy(c, up + i - B, e - i);
        std::memcpy(x, d + i, e - i);
        PlanWide<kLanes>(Widen16(b), Widen16(c), Widen16(x), P, j);
    }
}

}  // namespace

// Fastest of five runs of unfilter_bench, GB/s, against the SSE4.1 table: the plans
// made 16 bytes at a time win at 1 byte per pixel, 0.70 against 0.60 (the SSE2
// plans; 1.17x), 2: 1.00 against 0.72 (1.39x), 3: 1.31 against 1.23 (the SSE4.1
// pixel steps; 1.07x), 4: 1.72 against 1.63 (1.06x). At 6 and 8 bytes the pixel
// steps stay: 2.37 against 2.17 and 3.10 against 2.48 (medians of the run that
// timed both).
void FillAvx2(Table& t) {
    t.unfilter[kPaeth][0] = PaethOneBy<MakePaethPlansWide<1, false>>;
    t.unfilter[kPaeth][1] = PaethLanesBy<2, MakePaethPlansWide<2, true>, true>;
    t.unfilter[kPaeth][2] = PaethLanesBy<3, MakePaethPlansWide<3, true>, true>;
    t.unfilter[kPaeth][3] = PaethLanesBy<4, MakePaethPlansWide<4, true>, true>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
