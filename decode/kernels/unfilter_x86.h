// Pieces the x86 unfilter kernels share: pixel loads and stores, the Paeth
// plans, and the Paeth strip wavefront over several rows. Included only by the
// instruction-set files, each of which compiles them under its own flags;
// everything here has internal linkage, so no copy built for a wider set can
// stand in for another file's.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"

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

// Pixels of 3 and 6 bytes load as 4 and 8 while a whole wider word lies inside the
// row: a fixed-size copy of 3 or 6 bytes splits into two loads. The extra lanes
// carry the next pixel's stored bytes.
template <int B>
constexpr int kWide = B == 3 ? 4 : B == 6 ? 8 : B;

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

// Bytes past the last whole pixel, which only occur for lengths no row has; kept
// exact anyway.
inline void PaethBytes(uint8_t* d, const uint8_t* up, size_t from, size_t n, size_t b) {
    for (size_t x = from; x < n; ++x)
        d[x] = static_cast<uint8_t>(d[x] + (x >= b ? rowbytes::PaethPredictor(d[x - b], up[x], up[x - b]) : up[x]));
}

// The first pixel, whose predictor is the byte above; false when the row ends there.
template <int B>
bool PaethLead(uint8_t* d, const uint8_t* up, size_t n) {
    size_t lead = B < n ? B : n;
    for (size_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
    return n > B;
}

// Paeth by plans. For a known corner c and above b, the predictor as a function
// of the left byte a is a outside an open interval (lo, hi) and, inside it, one
// of b and c on either side of a threshold mid. Those bounds and both candidate
// results need only the row above and the stored bytes, so they are made for a
// block of bytes in vector lanes first; the serial part that waits on the left
// neighbour is then a subtraction, two compares and two selects per byte.
constexpr uint32_t kPlanBlock = 384;  // a multiple of every pixel size

// Two layouts of the same plan. The scalar loop tests "inside" as one unsigned
// compare, a - lo1 < width; the lanes do the same with a signed compare, both
// sides offset by 0x8000, and pick between the two results by xor.
struct alignas(32) PaethPlans {
    int16_t lo[kPlanBlock + 16];  // scalar: lo1 = lo + 1; lanes: 0x8000 - lo1
    int16_t hi[kPlanBlock + 16];  // scalar: width = hi - lo - 1, 0 when empty; lanes: width ^ 0x8000
    int16_t mid[kPlanBlock + 16];  // scalar: a >= mid picks outHigh; lanes: a > mid
    int16_t outLow[kPlanBlock + 16];  // stored byte + the lower pick, mod 256
    int16_t outHigh[kPlanBlock + 16];  // the same for the upper pick; lanes: xor outLow
    int16_t stored[kPlanBlock + 16];
};

// Plans for bytes s..e-1 (s >= B) of a row, at index i - s.
using PlanMaker = void (*)(const uint8_t* d, const uint8_t* up, size_t s, size_t e, PaethPlans& P);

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
// never stored. kBlend takes a blend for the last select (SSE4.1), which measured
// 5-8% faster than the and/or select.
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

namespace kernels {
namespace {

// Paeth down a strip of rows, several rows at once along the dependency diagonal
// (a wavefront). With R = 16 / L rows in the byte lanes of one register (lanes of
// L = B bytes, or 4 and 8 for pixels of 3 and 6 bytes), lane group
// j holds row j at pixel t - j at step t: its left pixel is its own result of step
// t - 1, the pixel above is row j - 1's result of step t - 1 (one lane group down),
// the corner that of step t - 2. Group 0's above and corner come from the row
// before the strip. Each block of R steps loads R pixels of each row, skewed by
// one pixel a row, transposes them into one register per step, runs the steps and
// transposes the results back. A row's pixels left of 0 are zeros, which keep
// every lane zero until its row starts; lanes past a row's end compute bytes that
// are never stored and only ever flow to later pixels of later rows.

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

// One round of the square transpose of R elements of B bytes: out[2k + h] takes
// the low (h = 0) or high half of in[k] and in[k + R/2] interleaved. log2(R)
// rounds transpose (each round rotates the bits of (row, column) by one).
template <int B>
inline __m128i UnpackLo(__m128i x, __m128i y) {
    if constexpr (B == 1) return _mm_unpacklo_epi8(x, y);
    else if constexpr (B == 2) return _mm_unpacklo_epi16(x, y);
    else if constexpr (B == 4) return _mm_unpacklo_epi32(x, y);
    else return _mm_unpacklo_epi64(x, y);
}
template <int B>
inline __m128i UnpackHi(__m128i x, __m128i y) {
    if constexpr (B == 1) return _mm_unpackhi_epi8(x, y);
    else if constexpr (B == 2) return _mm_unpackhi_epi16(x, y);
    else if constexpr (B == 4) return _mm_unpackhi_epi32(x, y);
    else return _mm_unpackhi_epi64(x, y);
}
#ifdef __AVX2__
// The same in both 128-bit halves at once, for the files built for AVX2.
template <int B>
inline __m256i UnpackLo(__m256i x, __m256i y) {
    if constexpr (B == 1) return _mm256_unpacklo_epi8(x, y);
    else if constexpr (B == 2) return _mm256_unpacklo_epi16(x, y);
    else if constexpr (B == 4) return _mm256_unpacklo_epi32(x, y);
    else return _mm256_unpacklo_epi64(x, y);
}
template <int B>
inline __m256i UnpackHi(__m256i x, __m256i y) {
    if constexpr (B == 1) return _mm256_unpackhi_epi8(x, y);
    else if constexpr (B == 2) return _mm256_unpackhi_epi16(x, y);
    else if constexpr (B == 4) return _mm256_unpackhi_epi32(x, y);
    else return _mm256_unpackhi_epi64(x, y);
}
#endif
template <int B, typename Vector>
inline void Transpose(Vector* v) {
    constexpr int R = 16 / B;
    for (int round = 1; round < R; round *= 2) {
        Vector t[R];
        for (int k = 0; k < R / 2; ++k) {
            t[2 * k] = UnpackLo<B>(v[k], v[k + R / 2]);
            t[2 * k + 1] = UnpackHi<B>(v[k], v[k + R / 2]);
        }
        for (int k = 0; k < R; ++k) v[k] = t[k];
    }
}

// Blocks at the edges of the rows go through a buffer: lane k of row j's register
// holds pixel t0 + k - j where that lies in the row, and the row above's pixels sit
// so that a load at ups + B k has step k's pixel above in its top B bytes. A row's
// pixels in a block are one run, so each row is one copy each way (a byte at a
// time, Paeth strips of 16 rows of 500 pixels ran 1.71 GB/s under AVX2; now 2.73).
struct LaneRun {
    size_t lane, pixel, count;  // the run's first lane and pixel, and its length
};
inline LaneRun RunOf(size_t count, size_t j, size_t t0, size_t width) {
    const size_t firstLane = t0 >= j ? 0 : j - t0;  // lanes left of pixel 0 hold zeros
    const size_t pixel = t0 + firstLane - j;
    if (firstLane >= count || pixel >= width) return {0, 0, 0};
    const size_t fit = width - pixel;
    return {firstLane, pixel, count - firstLane < fit ? count - firstLane : fit};
}
template <int B>
void GatherSkewed(uint8_t* lanes, size_t count, const uint8_t* row, size_t j, size_t t0, size_t width) {
    const LaneRun run = RunOf(count, j, t0, width);
    if (run.count) std::memcpy(lanes + run.lane * B, row + run.pixel * B, run.count * B);
}
template <int B>
void ScatterSkewed(const uint8_t* lanes, size_t count, uint8_t* row, size_t j, size_t t0, size_t width) {
    const LaneRun run = RunOf(count, j, t0, width);
    if (run.count) std::memcpy(row + run.pixel * B, lanes + run.lane * B, run.count * B);
}
template <int B>
void GatherAbove(uint8_t* ups, size_t count, const uint8_t* above, size_t t0, size_t width) {
    const LaneRun run = RunOf(count, 0, t0, width);
    if (run.count) std::memcpy(ups + 16 - B, above + t0 * B, run.count * B);
}

// Pixels of 3 and 6 bytes run as lanes of L = kWide<B> (4 and 8) bytes, each
// widened by zero bytes: a byte's predictor takes only the same byte of left,
// above and corner, so a zero stays zero and leaves the other bytes exact. The
// shuffles between R pixels of B bytes (12 of 16) and R lanes of L bytes, and the
// one that puts pixel k of the row above, widened, in the top L bytes.
template <int B>
struct alignas(16) LaneShuffles {
    static constexpr int L = kWide<B>, R = 16 / L;
    int8_t widen[16], narrow[16], above[R][16];
};
template <int B>
constexpr LaneShuffles<B> MakeLaneShuffles() {
    constexpr int L = LaneShuffles<B>::L, R = LaneShuffles<B>::R, top = 16 - L;
    LaneShuffles<B> s{};
    for (int i = 0; i < 16; ++i) {
        s.widen[i] = static_cast<int8_t>(i % L < B ? i / L * B + i % L : -1);
        s.narrow[i] = static_cast<int8_t>(i < R * B ? i / B * L + i % B : -1);
        for (int k = 0; k < R; ++k)
            s.above[k][i] = static_cast<int8_t>(i >= top && i - top < B ? k * B + i - top : -1);
    }
    return s;
}
template <int B>
inline constexpr LaneShuffles<B> kLaneShuffles = MakeLaneShuffles<B>();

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

// Rows whose filter types differ, one predictor per lane group (L == B, so at 1,
// 2 and 4 bytes per pixel): a left, b above, c corner. Sub and Up lanes run Paeth
// with the corner moved, since Paeth(a, b, b) == a and Paeth(a, b, a) == b (the
// byte form above keeps both exact): the moved corner is ready with the min and
// max of a and b, so it adds two blends beside the chain and none to it. Average
// lanes, and those of None or an unknown type, which add 0 and so stay as stored
// and the row above the next, take one blend after Paeth.
struct LaneTypes {
    __m128i sub, up, average, other;  // all ones in the lanes of rows of that type (other: not Sub, Up or Paeth)
    bool movedCorner;  // every row Sub, Up or Paeth: Form::kMovedCorner
};

// The types of the r rows at `stride` from `base`, each type byte before its row.
template <int B>
LaneTypes LaneTypesOf(const uint8_t* base, size_t stride, size_t r) {
    alignas(16) uint8_t m[4][16] = {};
    bool moved = true;
    for (size_t j = 0; j < r; ++j) {
        const uint8_t type = (base + j * stride)[-1];
        const bool paethLike = type == kFilterSub || type == kFilterUp || type == kFilterPaeth;
        if (type >= kFilterSub && type <= kFilterAverage) std::memset(m[type - 1] + j * B, 0xFF, B);
        if (!paethLike) std::memset(m[3] + j * B, 0xFF, B);
        moved = moved && paethLike;
    }
    auto at = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m[k])); };
    return {at(0), at(1), at(2), at(3), moved};
}

// The predictor of a wave's step: Paeth in every lane, Sub, Up and Paeth lanes by
// the moved corner alone, or any type. Lanes past a group's rows are never stored.
enum class Form { kPaeth, kMovedCorner, kAnyType };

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

// The groups of R rows of a strip, each with its row above (null: zeros).
template <size_t R, typename Group>
void ForEachGroup(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, Group group) {
    for (size_t done = 0; done < rowCount; done += R) {
        uint8_t* base = data + done * stride;
        group(base, rowCount - done < R ? rowCount - done : R, done == 0 ? prev : base - stride);
    }
}

// Rows of `length` bytes (a whole number of B-byte pixels) at `stride`, each
// unfiltered as Paeth against the one before (kMixed: by its own type, with `m`);
// `above` is the row above the first, null for zeros. Blocks whose loads or
// stores would pass a row's ends go through copies; the others load and store the
// rows in place: a block's stores to a row never overlap a load still to come.
template <int B, bool kBlend, Form F>
void WaveGroup(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length, const LaneTypes& m) {
    constexpr int L = kWide<B>;  // bytes per lane
    constexpr size_t R = 16 / L;
    static_assert(F == Form::kPaeth || (L == B && kBlend));
    const size_t width = length / B;
    __m128i out = _mm_setzero_si128(), c = _mm_setzero_si128();
    const size_t steps = width + r - 1;
    for (size_t t0 = 0; t0 < steps; t0 += R) {
        // Whole blocks: every lane's pixels and the row above's lie inside the
        // rows, and so do 16-byte loads of R pixels narrower than their lanes.
        const bool inside = t0 >= R && (L == B ? t0 + R <= width : t0 * B + 16 <= length);
        __m128i v[R];
        // A load at up + B k has the pixel above of step k in its top B bytes.
        alignas(16) uint8_t ups[32] = {};
        const uint8_t* up = ups;
        if (inside) {
            for (size_t j = 0; j < r; ++j) {
                const uint8_t* p = base + j * stride + (t0 - j) * B;
                v[j] = ToLanes<B>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            }
            if (above) up = above + t0 * B + B - 16;
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(16) uint8_t tmp[16] = {};
                GatherSkewed<B>(tmp, R, base + j * stride, j, t0, width);
                v[j] = ToLanes<B>(_mm_load_si128(reinterpret_cast<const __m128i*>(tmp)));
            }
            if (above) GatherAbove<B>(ups, R, above, t0, width);
        }
        for (size_t j = r; j < R; ++j) v[j] = _mm_setzero_si128();
        // Lanes wider than pixels: the block's R pixels above, widened per step.
        const __m128i ab =
            L == B ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + 16 - B));
        Transpose<L>(v);
        for (size_t k = 0; k < R; ++k) {
            __m128i x;
            if constexpr (L == B) x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + B * k));
            else x = Shuffle(ab, kLaneShuffles<B>.above[k]);
            const __m128i b = _mm_alignr_epi8(out, x, 16 - L);
            out = _mm_add_epi8(v[k], WavePredict<F, kBlend>(out, b, c, m));
            c = b;
            v[k] = out;
        }
        Transpose<L>(v);
        if (inside) {
            for (size_t j = 0; j < r; ++j) {
                uint8_t* p = base + j * stride + (t0 - j) * B;
                if constexpr (L == B) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v[j]);
                else Store12(p, FromLanes<B>(v[j]));
            }
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(16) uint8_t tmp[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(tmp), FromLanes<B>(v[j]));
                ScatterSkewed<B>(tmp, R, base + j * stride, j, t0, width);
            }
        }
    }
}

template <int B, bool kBlend>
void PaethStripWave(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachGroup<16 / kWide<B>>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        WaveGroup<B, kBlend, Form::kPaeth>(base, stride, r, above, length, LaneTypes());
    });
}

// The groups of a strip of rows of any filter types, each with its types and the
// form it takes: group(form, base, r, above, types), form a std::integral_constant.
template <int B, typename Group>
void ForEachMixedGroup(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, Group group) {
    ForEachGroup<16 / B>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        const LaneTypes m = LaneTypesOf<B>(base, stride, r);
        if (m.movedCorner) group(std::integral_constant<Form, Form::kMovedCorner>(), base, r, above, m);
        else group(std::integral_constant<Form, Form::kAnyType>(), base, r, above, m);
    });
}

// Kept out of line: inlined beside the other form, the compiler held that form's
// masks otherwise, and other groups ran 3-9% slower.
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
                         [&](auto form, uint8_t* base, size_t r, const uint8_t* above, const LaneTypes& m) {
                             if constexpr (decltype(form)::value == Form::kMovedCorner)
                                 MovedCornerGroup<B>(base, stride, r, above, length, m);
                             else WaveGroup<B, true, Form::kAnyType>(base, stride, r, above, length, m);
                         });
}

}  // namespace
}  // namespace kernels
