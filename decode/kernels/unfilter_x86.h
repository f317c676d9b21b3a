// Pieces the x86 unfilter kernels share: pixel loads and stores, the Paeth
// plans, and the Paeth strip wavefront over several rows (its bookkeeping in
// unfilter_lanes.h). Included only by the instruction-set files, after
// block_x86.h, each of which compiles them under its own flags; everything here
// has internal linkage, so no copy built for a wider set can stand in for another
// file's.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"
#include "decode/kernels/unfilter_lanes.h"

namespace kernels {
namespace {

// One pixel of B bytes in the low lanes; fixed-size copies never touch bytes past it.
template <int B>
__m128i LoadPixel(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, B);
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}
template <int B>
void StorePixel(uint8_t* p, __m128i v) {
    uint64_t u = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    std::memcpy(p, &u, B);
}

template <int B>
__m128i LoadWide(const uint8_t* p) {
    if constexpr (kWide<B> == 4) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else if constexpr (kWide<B> == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        return LoadPixel<B>(p);
    }
}

// Stores bytes 0..11 of v at p as 8 + 4: the next block's 16-byte load at p + 12
// then overlaps no store still in flight. A 16-byte store there would be partly
// overlapped by that load, which cannot be forwarded and stalls.
inline void Store12(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    int tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &tail, 4);
}

// One byte per pixel: the serial loop over plans in scalar registers.
template <PlanMaker Make>
void PaethOneBy(uint8_t* d, const uint8_t* up, size_t n) {
    if (n == 0) return;
    d[0] = static_cast<uint8_t>(d[0] + up[0]);
    PaethPlans P;
    uint32_t a = d[0];
    for (size_t s = 1; s < n; s += kPlanBlock) {
        size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        Make(d, up, s, e, P);
        for (size_t i = s, j = 0; i < e; ++i, ++j) {
            uint32_t t = a - static_cast<uint32_t>(static_cast<int32_t>(P.lo[j]));
            uint32_t width = static_cast<uint16_t>(P.hi[j]);
            int32_t mid = P.mid[j];
            uint32_t pick = static_cast<uint16_t>(P.outLow[j]), high = static_cast<uint16_t>(P.outHigh[j]);
            uint32_t out = (static_cast<uint32_t>(P.stored[j]) + a) & 255;
            // Conditional moves: the choice follows the image and would mispredict as a branch.
            __asm__("cmpl %[mid], %[a]\n\tcmovgel %[high], %[pick]"
                    : [pick] "+r"(pick)
                    : [a] "r"(a), [mid] "r"(mid), [high] "r"(high)
                    : "cc");
            __asm__("cmpl %[width], %[t]\n\tcmovbl %[pick], %[out]"
                    : [out] "+r"(out)
                    : [t] "r"(t), [width] "r"(width), [pick] "r"(pick)
                    : "cc");
            a = out;
            d[i] = static_cast<uint8_t>(out);
        }
    }
}

inline __m128i Lanes(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Two to eight bytes per pixel: one pixel per step in 16-bit lanes over the plans,
// so the left neighbour never leaves its register; the lanes past the pixel are
// never stored. kBlend takes a blend for the last select (SSE4.1), faster than the
// and/or select (bench/KERNELS.md).
template <int B, PlanMaker Make, bool kBlend>
void PaethLanesBy(uint8_t* d, const uint8_t* up, size_t n) {
    if (!PaethLead<B>(d, up, n)) return;
    const __m128i zero = _mm_setzero_si128(), low8 = _mm_set1_epi16(255);
    __m128i a = _mm_unpacklo_epi8(LoadPixel<B>(d), zero);
    PaethPlans P;
    alignas(16) int16_t out[kPlanBlock + 16];
    for (size_t s = B; s < n; s += kPlanBlock) {
        size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        Make(d, up, s, e, P);
        uint32_t len = static_cast<uint32_t>(e - s), j = 0;
        for (; j + B <= len; j += B) {
            __m128i inside = _mm_cmpgt_epi16(Lanes(P.hi + j), _mm_add_epi16(a, Lanes(P.lo + j)));
            __m128i upper = _mm_cmpgt_epi16(a, Lanes(P.mid + j));
            __m128i pick = _mm_xor_si128(Lanes(P.outLow + j), _mm_and_si128(upper, Lanes(P.outHigh + j)));
            __m128i left = _mm_and_si128(_mm_add_epi16(Lanes(P.stored + j), a), low8);
            if constexpr (kBlend)
                a = _mm_blendv_epi8(left, pick, inside);
            else
                a = _mm_or_si128(_mm_and_si128(inside, pick), _mm_andnot_si128(inside, left));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), a);
        }
        // The block's reconstructed lanes back into the row from byte s.
        uint32_t k = 0;
        for (; k + 16 <= j; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + s + k), _mm_packus_epi16(Lanes(out + k), Lanes(out + k + 8)));
        for (; k < j; ++k) d[s + k] = static_cast<uint8_t>(out[k]);
        PaethBytes(d, up, s + j, e, B);
    }
}

}  // namespace
}  // namespace kernels

// The Paeth strip wavefront, laid out in unfilter_lanes.h.
namespace kernels {
namespace {

// The predictor in byte lanes, without widening: with mn, mx the smaller and
// larger of left and above, lo = c - mn and hi = mx - c clamped at zero, Paeth is
// mn when 2 hi <= lo, else mx when 2 lo <= hi, else c (exact for every triple,
// ties included: c inside (mn, mx) makes lo + hi <= 255, so the doubling's
// saturation decides nothing).
template <bool kBlend>
inline __m128i PaethBytes16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mn = _mm_min_epu8(a, b), mx = _mm_max_epu8(a, b);
    const __m128i lo = _mm_subs_epu8(c, mn), hi = _mm_subs_epu8(mx, c);
    const __m128i toMin = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_adds_epu8(hi, hi), lo), zero);
    const __m128i toMax = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_adds_epu8(lo, lo), hi), zero);
    if constexpr (kBlend) {
        return _mm_blendv_epi8(_mm_blendv_epi8(c, mx, toMax), mn, toMin);
    } else {
        const __m128i r = _mm_or_si128(_mm_and_si128(toMax, mx), _mm_andnot_si128(toMax, c));
        return _mm_or_si128(_mm_and_si128(toMin, mn), _mm_andnot_si128(toMin, r));
    }
}

// The transpose of unfilter_lanes.h's TransposeBy, by the unpacks of block_x86.h.
template <int B, typename Vector>
inline void Transpose(Vector* v) {
    TransposeBy<B>(v, [](Vector x, Vector y) { return Unpack<B, false>(x, y); },
                   [](Vector x, Vector y) { return Unpack<B, true>(x, y); });
}

inline __m128i Shuffle(__m128i v, const int8_t (&mask)[16]) {
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}
// R pixels as they lie in memory into R lanes, and back; no-ops where L == B.
template <int B>
inline __m128i ToLanes(__m128i v) {
    if constexpr (kWide<B> == B) return v;
    else return Shuffle(v, kLaneShuffles<B>.widen);
}
template <int B>
inline __m128i FromLanes(__m128i v) {
    if constexpr (kWide<B> == B) return v;
    else return Shuffle(v, kLaneShuffles<B>.narrow);
}

// The lane types of unfilter_lanes.h as masks.
struct LaneTypes {
    __m128i sub, up, average, other;
};
inline LaneTypes LaneMasks(const LaneTypeBytes& m) {
    auto at = [](const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    return {at(m.sub), at(m.up), at(m.average), at(m.other)};
}

template <Form F, bool kBlend>
inline __m128i WavePredict(__m128i a, __m128i b, __m128i c, const LaneTypes& m) {
    if constexpr (F == Form::kPaeth) {
        return PaethBytes16<kBlend>(a, b, c);
    } else {
        const __m128i paeth = PaethBytes16<true>(a, b, _mm_blendv_epi8(_mm_blendv_epi8(c, a, m.up), b, m.sub));
        if constexpr (F == Form::kMovedCorner) return paeth;
        // _mm_avg_epu8 rounds up; the odd sums lose the one it added.
        const __m128i average =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        return _mm_blendv_epi8(paeth, _mm_and_si128(average, m.average), m.other);
    }
}

// The wave's vector steps in SSE registers (WaveRows, unfilter_lanes.h).
template <int B>
struct SseLanes {
    using V = __m128i;
    static V Zero() { return _mm_setzero_si128(); }
    static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void Store12(uint8_t* p, V v) { kernels::Store12(p, v); }
    static V ToLanes(V v) { return kernels::ToLanes<B>(v); }
    static V FromLanes(V v) { return kernels::FromLanes<B>(v); }
    static V AboveLanes(V v, size_t k) { return Shuffle(v, kLaneShuffles<B>.above[k]); }
    static V Join(V x, V out) { return _mm_alignr_epi8(out, x, 16 - kWide<B>); }
    static V Add(V a, V b) { return _mm_add_epi8(a, b); }
    static void Transpose(V* v) { kernels::Transpose<kWide<B>>(v); }
};

// A group of rows by the predictor of form F (kBlend: blends, SSE4.1).
template <int B, bool kBlend, Form F>
void WaveGroup(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length, const LaneTypes& m) {
    static_assert(F == Form::kPaeth || (kWide<B> == B && kBlend));
    WaveRows<B, SseLanes<B>>(base, stride, r, above, length,
                             [&](__m128i a, __m128i b, __m128i c) { return WavePredict<F, kBlend>(a, b, c, m); });
}

template <int B, bool kBlend>
void PaethStripWave(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachGroup<16 / kWide<B>>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        WaveGroup<B, kBlend, Form::kPaeth>(base, stride, r, above, length, LaneTypes());
    });
}

// Kept out of line: inlined beside the other form, the compiler held that form's
// masks otherwise, and the other groups ran slower (bench/KERNELS.md).
template <int B>
[[gnu::noinline]] void MovedCornerGroup(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length,
                                        const LaneTypes& m) {
    WaveGroup<B, true, Form::kMovedCorner>(base, stride, r, above, length, m);
}

// Rows of any filter types (UnfilterStrip sends groups of Paeth rows alone to the
// Paeth strips, which are faster).
template <int B>
void MixedStripWave(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachMixedGroup<B>(data, stride, rowCount, prev,
                         [&](auto form, uint8_t* base, size_t r, const uint8_t* above, const LaneTypeBytes& types) {
                             const LaneTypes m = LaneMasks(types);
                             if constexpr (decltype(form)::value == Form::kMovedCorner)
                                 MovedCornerGroup<B>(base, stride, r, above, length, m);
                             else WaveGroup<B, true, Form::kAnyType>(base, stride, r, above, length, m);
                         });
}

}  // namespace
}  // namespace kernels
