// NEON unfilter kernels. NEON is part of aarch64 itself, so they are built with no
// extra flags and run with no probe (decode/kernels/sets.txt). They were checked
// byte for byte under emulation, where speed means nothing: each entry takes the
// form its x86 analogue of the same register width measured fastest, as noted
// where the table is filled; bench/libpng_ratio_bench measures them on ARM.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"
#include "decode/kernels/unfilter_lanes.h"

namespace kernels {

namespace {

using V = uint8x16_t;

// One pixel of B bytes in the low lanes; fixed-size copies never touch bytes past it.
template <int B>
V LoadPixel(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, B);
    return vreinterpretq_u8_u64(vsetq_lane_u64(v, vdupq_n_u64(0), 0));
}
// A pixel where the row holds 8 bytes from it: one load, the lanes past the pixel
// carrying the next pixel's stored bytes, which no lane-wise step mixes in.
inline V Load8(const uint8_t* p) { return vcombine_u8(vld1_u8(p), vdup_n_u8(0)); }
template <int B>
void StorePixel(uint8_t* p, V v) {
    const uint64_t u = vgetq_lane_u64(vreinterpretq_u64_u8(v), 0);
    std::memcpy(p, &u, B);
}
// Bytes 0..11 as 8 + 4, so that the next 12-byte block's load overlaps no store.
inline void Store12(uint8_t* p, V v) {
    vst1_u8(p, vget_low_u8(v));
    const uint32_t tail = vgetq_lane_u32(vreinterpretq_u32_u8(v), 2);
    std::memcpy(p + 8, &tail, 4);
}

// v moved up by K bytes, zeros in.
template <int K>
V ShiftUp(V v) {
    return vextq_u8(vdupq_n_u8(0), v, 16 - K);
}

// The last of the register's pixels of B bytes, repeated over it.
template <int B>
V LastPixelEverywhere(V v) {
    if constexpr (B == 1) return vdupq_laneq_u8(v, 15);
    else if constexpr (B == 2) return vreinterpretq_u8_u16(vdupq_laneq_u16(vreinterpretq_u16_u8(v), 7));
    else if constexpr (B == 4) return vreinterpretq_u8_u32(vdupq_laneq_u32(vreinterpretq_u32_u8(v), 3));
    else return vreinterpretq_u8_u64(vdupq_laneq_u64(vreinterpretq_u64_u8(v), 1));
}

// Sub for 1, 2, 4 and 8 bytes per pixel: a prefix sum over the pixels of 16 bytes,
// then the carry of the previous block's last pixel.
template <int B>
void SubPow2(uint8_t* d, const uint8_t*, size_t n) {
    V carry = vdupq_n_u8(0);
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        V v = vld1q_u8(d + x);
        v = vaddq_u8(v, ShiftUp<B>(v));
        if constexpr (B <= 4) v = vaddq_u8(v, ShiftUp<2 * B>(v));
        if constexpr (B <= 2) v = vaddq_u8(v, ShiftUp<4 * B>(v));
        if constexpr (B == 1) v = vaddq_u8(v, ShiftUp<8>(v));
        v = vaddq_u8(v, carry);
        vst1q_u8(d + x, v);
        carry = LastPixelEverywhere<B>(v);
    }
    for (size_t i = x < B ? B : x; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

// Sub for 3 and 6 bytes per pixel: 12-byte blocks of whole pixels, the carry the
// block's last pixel repeated by one table lookup (255: a zero byte).
alignas(16) constexpr uint8_t kLastOf3[16] = {9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 255, 255, 255, 255};
alignas(16) constexpr uint8_t kLastOf6[16] = {6, 7, 8, 9, 10, 11, 6, 7, 8, 9, 10, 11, 255, 255, 255, 255};

template <int B>
void SubTriple(uint8_t* d, const uint8_t*, size_t n) {
    const V last = vld1q_u8(B == 3 ? kLastOf3 : kLastOf6);
    V carry = vdupq_n_u8(0);
    size_t x = 0;
    for (; x + 16 <= n; x += 12) {
        V v = vld1q_u8(d + x);
        v = vaddq_u8(v, ShiftUp<B>(v));
        if constexpr (B == 3) v = vaddq_u8(v, ShiftUp<6>(v));
        v = vaddq_u8(v, carry);
        Store12(d + x, v);
        carry = vqtbl1q_u8(v, last);
    }
    for (size_t i = x < B ? B : x; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

template <int B>
void Sub(uint8_t* d, const uint8_t* up, size_t n) {
    if constexpr (B == 3 || B == 6) SubTriple<B>(d, up, n);
    else SubPow2<B>(d, up, n);
}

void Up(uint8_t* d, const uint8_t* up, size_t n) {
    size_t x = 0;
    for (; x + 16 <= n; x += 16) vst1q_u8(d + x, vaddq_u8(vld1q_u8(d + x), vld1q_u8(up + x)));
    for (; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
}

// Average one pixel per step, its bytes side by side: the halving add takes the
// nine-bit sum of left and up without widening, so the chain from one pixel to the
// next is two instructions.
template <int B>
void Average(uint8_t* d, const uint8_t* up, size_t n) {
    V a = vdupq_n_u8(0);  // left of the first pixel
    auto step = [&](V raw, V b) {
        a = vaddq_u8(raw, vhaddq_u8(a, b));
        return a;
    };
    size_t x = 0;
    for (; x + 8 <= n; x += B) StorePixel<B>(d + x, step(Load8(d + x), Load8(up + x)));
    for (; x + B <= n; x += B) StorePixel<B>(d + x, step(LoadPixel<B>(d + x), LoadPixel<B>(up + x)));
    // Row bytes past the last whole pixel cannot occur for these sizes; kept exact anyway.
    for (; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + ((x >= B ? d[x - B] : 0) + up[x]) / 2);
}

// The predictor in byte lanes, without widening, as unfilter_x86.h's PaethBytes16:
// with mn, mx the smaller and larger of left and above, lo = c - mn and hi = mx - c
// clamped at zero, Paeth is mn when 2 hi <= lo, else mx when 2 lo <= hi, else c
// (exact for every triple: c inside (mn, mx) makes lo + hi <= 255, so the
// doubling's saturation decides nothing).
inline V PaethPredict(V a, V b, V c) {
    const V mn = vminq_u8(a, b), mx = vmaxq_u8(a, b);
    const V lo = vqsubq_u8(c, mn), hi = vqsubq_u8(mx, c);
    const V toMin = vcleq_u8(vqaddq_u8(hi, hi), lo), toMax = vcleq_u8(vqaddq_u8(lo, lo), hi);
    return vbslq_u8(toMin, mn, vbslq_u8(toMax, mx, c));
}

// Two to eight bytes per pixel: one pixel per step, its bytes side by side.
template <int B>
void PaethPixels(uint8_t* d, const uint8_t* up, size_t n) {
    if (!PaethLead<B>(d, up, n)) return;
    V a = LoadPixel<B>(d), c = LoadPixel<B>(up);
    auto step = [&](V raw, V b) {
        a = vaddq_u8(raw, PaethPredict(a, b, c));
        c = b;
        return a;
    };
    size_t x = B;
    for (; x + 8 <= n; x += B) StorePixel<B>(d + x, step(Load8(d + x), Load8(up + x)));
    for (; x + B <= n; x += B) StorePixel<B>(d + x, step(LoadPixel<B>(d + x), LoadPixel<B>(up + x)));
    PaethBytes(d, up, x, n, B);
}

// One byte per pixel by the plans of unfilter_lanes.h (scalar layout), made eight
// bytes at a time in 16-bit lanes.
void MakePaethPlans(const uint8_t* d, const uint8_t* up, size_t s, size_t e, PaethPlans& P) {
    const int16x8_t one = vdupq_n_s16(1), low8 = vdupq_n_s16(255), zero = vdupq_n_s16(0);
    auto plan = [&](const uint8_t* above, const uint8_t* corner, const uint8_t* stored, size_t j) {
        const int16x8_t b = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(above)));
        const int16x8_t c = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(corner)));
        const int16x8_t x = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(stored)));
        const int16x8_t dd = vsubq_s16(b, c), ad = vabsq_s16(dd);
        const uint16x8_t below = vcltzq_s16(dd);  // b < c
        const int16x8_t neg = vreinterpretq_s16_u16(below);
        // b > c: lo = c - 2|d|, hi = c + |d|; b < c: lo = c - |d|, hi = c + 2|d|.
        const int16x8_t lo = vsubq_s16(vsubq_s16(c, ad), vbicq_s16(ad, neg));
        const int16x8_t hi = vaddq_s16(vaddq_s16(c, ad), vandq_s16(ad, neg));
        // Inside, b wins from the threshold up when b > c, and c does when b < c.
        const int16x8_t mid = vshrq_n_s16(vsubq_s16(vaddq_s16(vsubq_s16(vaddq_s16(c, c), dd), one), neg), 1);
        vst1q_s16(P.lo + j, vaddq_s16(lo, one));
        vst1q_s16(P.hi + j, vmaxq_s16(vsubq_s16(vsubq_s16(hi, lo), one), zero));
        vst1q_s16(P.mid + j, mid);
        vst1q_s16(P.outLow + j, vandq_s16(vaddq_s16(x, vbslq_s16(below, b, c)), low8));
        vst1q_s16(P.outHigh + j, vandq_s16(vaddq_s16(x, vbslq_s16(below, c, b)), low8));
        vst1q_s16(P.stored + j, x);
    };
    size_t i = s, j = 0;
    for (; i + 8 <= e; i += 8, j += 8) plan(up + i, up + i - 1, d + i, j);
    if (i < e) {
        // The last few bytes through a copy, so that no load passes the row; the
        // lanes past e are planned from zeros and never used.
        uint8_t b[8] = {}, c[8] = {}, x[8] = {};
        std::memcpy(b, up + i, e - i);
        std::memcpy(c, up + i - 1, e - i);
        std::memcpy(x, d + i, e - i);
        plan(b, c, x, j);
    }
}

void PaethOneByte(uint8_t* d, const uint8_t* up, size_t n) {
    if (n == 0) return;
    d[0] = static_cast<uint8_t>(d[0] + up[0]);
    PaethPlans P;
    uint32_t a = d[0];
    for (size_t s = 1; s < n; s += kPlanBlock) {
        const size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        MakePaethPlans(d, up, s, e, P);
        for (size_t i = s, j = 0; i < e; ++i, ++j) {
            const uint32_t t = a - static_cast<uint32_t>(static_cast<int32_t>(P.lo[j]));
            const uint32_t width = static_cast<uint16_t>(P.hi[j]);
            const int32_t mid = P.mid[j];
            const uint32_t low = static_cast<uint16_t>(P.outLow[j]), high = static_cast<uint16_t>(P.outHigh[j]);
            const uint32_t left = (static_cast<uint32_t>(P.stored[j]) + a) & 255;
            uint32_t pick, out;
            // Conditional selects: the choice follows the image and would mispredict as a branch.
            __asm__("cmp %w[a], %w[mid]\n\tcsel %w[pick], %w[high], %w[low], ge"
                    : [pick] "=r"(pick)
                    : [a] "r"(a), [mid] "r"(mid), [high] "r"(high), [low] "r"(low)
                    : "cc");
            __asm__("cmp %w[t], %w[width]\n\tcsel %w[out], %w[pick], %w[left], lo"
                    : [out] "=r"(out)
                    : [t] "r"(t), [width] "r"(width), [pick] "r"(pick), [left] "r"(left)
                    : "cc");
            a = out;
            d[i] = static_cast<uint8_t>(out);
        }
    }
}

// The Paeth strip wavefront of unfilter_lanes.h in NEON registers.

// The interleaves of the transpose (unfilter_lanes.h's TransposeBy).
template <int B>
V ZipLow(V x, V y) {
    if constexpr (B == 1) return vzip1q_u8(x, y);
    else if constexpr (B == 2) return vreinterpretq_u8_u16(vzip1q_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(y)));
    else if constexpr (B == 4) return vreinterpretq_u8_u32(vzip1q_u32(vreinterpretq_u32_u8(x), vreinterpretq_u32_u8(y)));
    else return vreinterpretq_u8_u64(vzip1q_u64(vreinterpretq_u64_u8(x), vreinterpretq_u64_u8(y)));
}
template <int B>
V ZipHigh(V x, V y) {
    if constexpr (B == 1) return vzip2q_u8(x, y);
    else if constexpr (B == 2) return vreinterpretq_u8_u16(vzip2q_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(y)));
    else if constexpr (B == 4) return vreinterpretq_u8_u32(vzip2q_u32(vreinterpretq_u32_u8(x), vreinterpretq_u32_u8(y)));
    else return vreinterpretq_u8_u64(vzip2q_u64(vreinterpretq_u64_u8(x), vreinterpretq_u64_u8(y)));
}
template <int B>
void Transpose(V* v) {
    TransposeBy<B>(v, [](V x, V y) { return ZipLow<B>(x, y); }, [](V x, V y) { return ZipHigh<B>(x, y); });
}

inline V Shuffle(V v, const int8_t (&mask)[16]) {
    return vqtbl1q_u8(v, vld1q_u8(reinterpret_cast<const uint8_t*>(mask)));
}
// R pixels as they lie in memory into R lanes, and back; no-ops where L == B.
template <int B>
V ToLanes(V v) {
    if constexpr (kWide<B> == B) return v;
    else return Shuffle(v, kLaneShuffles<B>.widen);
}
template <int B>
V FromLanes(V v) {
    if constexpr (kWide<B> == B) return v;
    else return Shuffle(v, kLaneShuffles<B>.narrow);
}

struct LaneTypes {
    V sub, up, average, other;
};
inline LaneTypes LaneMasks(const LaneTypeBytes& m) {
    return {vld1q_u8(m.sub), vld1q_u8(m.up), vld1q_u8(m.average), vld1q_u8(m.other)};
}

template <Form F>
V WavePredict(V a, V b, V c, const LaneTypes& m) {
    if constexpr (F == Form::kPaeth) {
        return PaethPredict(a, b, c);
    } else {
        const V paeth = PaethPredict(a, b, vbslq_u8(m.sub, b, vbslq_u8(m.up, a, c)));
        if constexpr (F == Form::kMovedCorner) return paeth;
        return vbslq_u8(m.other, vandq_u8(vhaddq_u8(a, b), m.average), paeth);
    }
}

// The wave's vector steps in NEON registers (WaveRows, unfilter_lanes.h).
template <int B>
struct NeonLanes {
    using V = uint8x16_t;
    static V Zero() { return vdupq_n_u8(0); }
    static V Load(const uint8_t* p) { return vld1q_u8(p); }
    static void Store(uint8_t* p, V v) { vst1q_u8(p, v); }
    static void Store12(uint8_t* p, V v) { kernels::Store12(p, v); }
    static V ToLanes(V v) { return kernels::ToLanes<B>(v); }
    static V FromLanes(V v) { return kernels::FromLanes<B>(v); }
    static V AboveLanes(V v, size_t k) { return Shuffle(v, kLaneShuffles<B>.above[k]); }
    static V Join(V x, V out) { return vextq_u8(x, out, 16 - kWide<B>); }
    static V Add(V a, V b) { return vaddq_u8(a, b); }
    static void Transpose(V* v) { kernels::Transpose<kWide<B>>(v); }
};

template <int B, Form F>
void WaveGroup(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length, const LaneTypes& m) {
    static_assert(F == Form::kPaeth || kWide<B> == B);
    WaveRows<B, NeonLanes<B>>(base, stride, r, above, length,
                              [&](V a, V b, V c) { return WavePredict<F>(a, b, c, m); });
}

template <int B>
void PaethStrip(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachGroup<16 / kWide<B>>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        WaveGroup<B, Form::kPaeth>(base, stride, r, above, length, LaneTypes());
    });
}

// Rows of any filter types (UnfilterStrip sends groups of Paeth rows alone to the
// Paeth strips, which are faster).
template <int B>
void MixedStrip(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length) {
    ForEachMixedGroup<B>(data, stride, rowCount, prev,
                         [&](auto form, uint8_t* base, size_t r, const uint8_t* above, const LaneTypeBytes& m) {
                             WaveGroup<B, decltype(form)::value>(base, stride, r, above, length, LaneMasks(m));
                         });
}

template <int B>
void FillFor(Table& t) {
    t.unfilter[kSub][B - 1] = Sub<B>;
    t.unfilter[kUp][B - 1] = Up;
    t.unfilter[kAverage][B - 1] = Average<B>;
    if constexpr (B == 1) t.unfilter[kPaeth][0] = PaethOneByte;
    else t.unfilter[kPaeth][B - 1] = PaethPixels<B>;
    t.paethStrip[B - 1] = PaethStrip<B>;
}

}  // namespace

// Each entry follows the x86 form of the same register width that measured fastest
// (bench/KERNELS.md, NEON, and the x86 sections it names):
// - Sub: prefix sums over 16 bytes, as SSE2's; at 3 and 6 bytes per pixel the carry is
//   one table lookup, as SSSE3's shuffle.
// - Up: 16 bytes a step, since GCC 12 at -O2 leaves the reference loop a byte a step
//   on aarch64 (x86-64 keeps the reference only because there it is vectorised).
// - Average: one pixel per step, as SSE2's; the halving add gives the same
//   two-instruction chain as SSE2's complement.
// - Paeth, 1 byte per pixel: plans and a scalar chain of conditional selects, as
//   SSE2's plans, which beat pixel steps there.
// - Paeth, 2 to 8 bytes: pixel steps, which beat plans made 8 bytes at a time; plans
//   16 bytes at a time won under AVX2 only, a width NEON lacks.
// - Paeth strips at every size, one block per transpose with selects, as SSE4.1's:
//   they hold as many rows per register, so UnfilterStrip's minimum group sizes
//   (kMinStripRows, unfilter.cpp) carry over.
// - Mixed strips at 1, 2 and 4 bytes, as SSE4.1's, with the same cost rule of
//   unfilter.cpp and the moved corner for Sub, Up and Paeth groups. Both forms are
//   called in line: SSE4.1 keeps one out of line for want of registers for both
//   forms' masks, and NEON has twice as many (not measured).
// Average on a first row and pixel sizes 5 and 7 keep the reference, as on x86.
void FillUnfilterNeon(Table& t) {
    FillFor<1>(t);
    FillFor<2>(t);
    FillFor<3>(t);
    FillFor<4>(t);
    FillFor<6>(t);
    FillFor<8>(t);
    t.mixedStrip[0] = MixedStrip<1>;
    t.mixedStrip[1] = MixedStrip<2>;
    t.mixedStrip[3] = MixedStrip<4>;
}

}  // namespace kernels
