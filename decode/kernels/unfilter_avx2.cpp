// AVX2 unfilter kernels: the Paeth plans made 16 bytes at a time. Built with
// -mavx2 and run only where the processor has AVX2 (kernels::Supported).
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/block_x86.h"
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

// The strip wavefront of unfilter_x86.h with two blocks of R = 16 / B steps per
// transpose: each row's 2R pixels are one 32-byte load, the 128-bit halves of the
// in-lane unpacks transpose both blocks at once, and the steps run on the low
// halves, then on the high ones. Half the shuffles, loads and stores per step.
template <int B, Form F>
void WaveGroup2(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length, const LaneTypes& m) {
    constexpr size_t R = 16 / B, S = 2 * R;  // rows per group, steps per block
    const size_t width = length / B;
    __m128i out = _mm_setzero_si128(), c = _mm_setzero_si128();
    const size_t steps = width + r - 1;
    for (size_t t0 = 0; t0 < steps; t0 += S) {
        const bool inside = t0 >= R && t0 + S <= width;
        __m256i v[R];
        alignas(32) uint8_t ups[48] = {};  // a load at up + B k has step k's pixel above on top
        const uint8_t* up = ups;
        if (inside) {
            for (size_t j = 0; j < r; ++j)
                v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + j * stride + (t0 - j) * B));
            if (above) up = above + t0 * B + B - 16;
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(32) uint8_t tmp[32] = {};
                GatherSkewed<B>(tmp, S, base + j * stride, j, t0, width);
                v[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(tmp));
            }
            if (above) GatherAbove<B>(ups, S, above, t0, width);
        }
        for (size_t j = r; j < R; ++j) v[j] = _mm256_setzero_si256();
        Transpose<B>(v);
        __m128i o[S];
        auto step = [&](size_t k, __m128i raw) {
            const __m128i b = _mm_alignr_epi8(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + B * k)), 16 - B);
            out = _mm_add_epi8(raw, WavePredict<F, true>(out, b, c, m));
            c = b;
            o[k] = out;
        };
        for (size_t k = 0; k < R; ++k) step(k, _mm256_castsi256_si128(v[k]));
        for (size_t k = 0; k < R; ++k) step(R + k, _mm256_extracti128_si256(v[k], 1));
        for (size_t k = 0; k < R; ++k) v[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(o[k]), o[R + k], 1);
        Transpose<B>(v);
        if (inside) {
            for (size_t j = 0; j < r; ++j)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + j * stride + (t0 - j) * B), v[j]);
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(32) uint8_t tmp[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), v[j]);
                ScatterSkewed<B>(tmp, S, base + j * stride, j, t0, width);
            }
        }
    }
}

template <int B>
void PaethStripWave2(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachGroup<16 / B>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        WaveGroup2<B, Form::kPaeth>(base, stride, r, above, length, LaneTypes());
    });
}

// Rows of any filter types, two blocks per transpose as above.
template <int B>
void MixedStripWave2(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachMixedGroup<B>(data, stride, rowCount, prev,
                         [&](auto form, uint8_t* base, size_t r, const uint8_t* above, const LaneTypeBytes& m) {
                             WaveGroup2<B, decltype(form)::value>(base, stride, r, above, length, LaneMasks(m));
                         });
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (AVX2, Paeth strips, mixed
// strips).
// Paeth plans made 16 bytes at a time at 1 to 4 bytes per pixel, where they beat the
// SSE2 plans and the SSE4.1 pixel steps; at 6 and 8 bytes the pixel steps stay faster.
// Paeth strips with two blocks per transpose at 1, 2, 4 and 8 bytes, faster than
// SSE4.1's one block; at 3 and 6 bytes, widened into lanes of 4 and 8, they gain
// nothing, and SSE4.1's stay.
// Mixed strips with two blocks per transpose at 1 and 4 bytes, where they beat the
// rows one by one as SSE4.1's do (at 1 byte one block per transpose too); at 2 bytes
// SSE4.1's one block per transpose is faster and stays.
void FillUnfilterAvx2(Table& t) {
    t.unfilter[kPaeth][0] = PaethOneBy<MakePaethPlansWide<1, false>>;
    t.unfilter[kPaeth][1] = PaethLanesBy<2, MakePaethPlansWide<2, true>, true>;
    t.unfilter[kPaeth][2] = PaethLanesBy<3, MakePaethPlansWide<3, true>, true>;
    t.unfilter[kPaeth][3] = PaethLanesBy<4, MakePaethPlansWide<4, true>, true>;
    t.paethStrip[0] = PaethStripWave2<1>;
    t.paethStrip[1] = PaethStripWave2<2>;
    t.paethStrip[3] = PaethStripWave2<4>;
    t.paethStrip[7] = PaethStripWave2<8>;
    t.mixedStrip[0] = MixedStripWave2<1>;
    t.mixedStrip[3] = MixedStripWave2<4>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
