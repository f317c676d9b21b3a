// Pieces the vector unfilter kernels of every architecture share, none of them
// vector code: the scalar edges of a row, the layout of the Paeth plans, and the
// bookkeeping of the Paeth strip wavefront (which pixels a block's lanes hold, the
// lane shuffles for 3- and 6-byte pixels, the filter types of a group's rows).
// Included by unfilter_x86.h and the instruction-set files; internal linkage, so
// each file's copy is built under its own flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decode/kernels/unfilter.h"

namespace kernels {
namespace {

// Pixels of 3 and 6 bytes load as 4 and 8 while a whole wider word lies inside the
// row: a fixed-size copy of 3 or 6 bytes splits into two loads. The extra lanes
// carry the next pixel's stored bytes.
template <int B>
constexpr int kWide = B == 3 ? 4 : B == 6 ? 8 : B;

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

// Blocks at the edges of the rows go through a buffer: lane k of row j's register
// holds pixel t0 + k - j where that lies in the row, and the row above's pixels sit
// so that a load at ups + B k has step k's pixel above in its top B bytes. A row's
// pixels in a block are one run, so each row is one copy each way: a byte at a time
// made strips of narrow rows much slower (bench/KERNELS.md).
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

// The square transpose of R = 16 / B elements of B bytes in R registers, in log2(R)
// rounds (each rotates the bits of (row, column) by one): out[2k] interleaves the
// low halves of in[k] and in[k + R/2] element by element, out[2k + 1] the high
// halves, through low(x, y) and high(x, y).
template <int B, typename Vector, typename Low, typename High>
inline void TransposeBy(Vector* v, Low low, High high) {
    constexpr int R = 16 / B;
    for (int round = 1; round < R; round *= 2) {
        Vector t[R];
        for (int k = 0; k < R / 2; ++k) {
            t[2 * k] = low(v[k], v[k + R / 2]);
            t[2 * k + 1] = high(v[k], v[k + R / 2]);
        }
        for (int k = 0; k < R; ++k) v[k] = t[k];
    }
}

// Pixels of 3 and 6 bytes run as lanes of L = kWide<B> (4 and 8) bytes, each
// widened by zero bytes: a byte's predictor takes only the same byte of left,
// above and corner, so a zero stays zero and leaves the other bytes exact. The
// byte shuffles between R pixels of B bytes (12 of 16) and R lanes of L bytes, and
// the one that puts pixel k of the row above, widened, in the top L bytes; -1
// makes a zero byte.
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

// Rows whose filter types differ, one predictor per lane group (L == B, so at 1,
// 2 and 4 bytes per pixel): a left, b above, c corner. Sub and Up lanes run Paeth
// with the corner moved, since Paeth(a, b, b) == a and Paeth(a, b, a) == b (the
// byte form of the predictor keeps both exact): the moved corner is ready with the
// min and max of a and b, so it adds two selects beside the chain and none to it.
// Average lanes, and those of None or an unknown type, which add 0 and so stay as
// stored and the row above the next, take one select after Paeth.
struct alignas(16) LaneTypeBytes {
    // 0xFF in the lanes of rows of that type (other: not Sub, Up or Paeth).
    uint8_t sub[16], up[16], average[16], other[16];
    bool movedCorner;  // every row Sub, Up or Paeth: Form::kMovedCorner
};

// The types of the r rows at `stride` from `base`, each type byte before its row.
template <int B>
LaneTypeBytes LaneTypeBytesOf(const uint8_t* base, size_t stride, size_t r) {
    LaneTypeBytes m{};
    uint8_t* of[3] = {m.sub, m.up, m.average};
    m.movedCorner = true;
    for (size_t j = 0; j < r; ++j) {
        const uint8_t type = (base + j * stride)[-1];
        const bool paethLike = type == kFilterSub || type == kFilterUp || type == kFilterPaeth;
        if (type >= kFilterSub && type <= kFilterAverage) std::memset(of[type - 1] + j * B, 0xFF, B);
        if (!paethLike) std::memset(m.other + j * B, 0xFF, B);
        m.movedCorner = m.movedCorner && paethLike;
    }
    return m;
}

// The predictor of a wave's step: Paeth in every lane, Sub, Up and Paeth lanes by
// the moved corner alone, or any type. Lanes past a group's rows are never stored.
enum class Form { kPaeth, kMovedCorner, kAnyType };

// The groups of R rows of a strip, each with its row above (null: zeros).
template <size_t R, typename Group>
void ForEachGroup(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, Group group) {
    for (size_t done = 0; done < rowCount; done += R) {
        uint8_t* base = data + done * stride;
        group(base, rowCount - done < R ? rowCount - done : R, done == 0 ? prev : base - stride);
    }
}

// Rows of `length` bytes (a whole number of B-byte pixels) at `stride`, each
// unfiltered against the one before by predict(left, above, corner); `above` is
// the row above the first, null for zeros. Blocks whose loads or stores would pass
// a row's ends go through copies; the others load and store the rows in place: a
// block's stores to a row never overlap a load still to come. Ops gives the vector
// type V of 16 bytes and, for pixels of B bytes: Zero(), Load(p) and Store(p, v) of
// 16 bytes, Store12(p, v) of bytes 0..11, ToLanes(v) and FromLanes(v) between R
// pixels and R lanes, AboveLanes(v, k) for step k's pixel above (pixels narrower
// than lanes), Join(x, out) for x's top L bytes below out's lanes moved up by L,
// Add(a, b) of bytes, and Transpose(v).
template <int B, typename Ops, typename Predict>
void WaveRows(uint8_t* base, size_t stride, size_t r, const uint8_t* above, size_t length, Predict predict) {
    using V = typename Ops::V;
    constexpr int L = kWide<B>;  // bytes per lane
    constexpr size_t R = 16 / L;
    const size_t width = length / B;
    V out = Ops::Zero(), c = Ops::Zero();
    const size_t steps = width + r - 1;
    for (size_t t0 = 0; t0 < steps; t0 += R) {
        // Whole blocks: every lane's pixels and the row above's lie inside the
        // rows, and so do 16-byte loads of R pixels narrower than their lanes.
        const bool inside = t0 >= R && (L == B ? t0 + R <= width : t0 * B + 16 <= length);
        V v[R];
        // A load at up + B k has the pixel above of step k in its top B bytes.
        alignas(16) uint8_t ups[32] = {};
        const uint8_t* up = ups;
        if (inside) {
            for (size_t j = 0; j < r; ++j) v[j] = Ops::ToLanes(Ops::Load(base + j * stride + (t0 - j) * B));
            if (above) up = above + t0 * B + B - 16;
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(16) uint8_t tmp[16] = {};
                GatherSkewed<B>(tmp, R, base + j * stride, j, t0, width);
                v[j] = Ops::ToLanes(Ops::Load(tmp));
            }
            if (above) GatherAbove<B>(ups, R, above, t0, width);
        }
        for (size_t j = r; j < R; ++j) v[j] = Ops::Zero();
        // Lanes wider than pixels: the block's R pixels above, widened per step.
        const V ab = L == B ? Ops::Zero() : Ops::Load(up + 16 - B);
        Ops::Transpose(v);
        for (size_t k = 0; k < R; ++k) {
            V x;
            if constexpr (L == B) x = Ops::Load(up + B * k);
            else x = Ops::AboveLanes(ab, k);
            const V b = Ops::Join(x, out);
            out = Ops::Add(v[k], predict(out, b, c));
            c = b;
            v[k] = out;
        }
        Ops::Transpose(v);
        if (inside) {
            for (size_t j = 0; j < r; ++j) {
                uint8_t* p = base + j * stride + (t0 - j) * B;
                if constexpr (L == B) Ops::Store(p, v[j]);
                else Ops::Store12(p, Ops::FromLanes(v[j]));
            }
        } else {
            for (size_t j = 0; j < r; ++j) {
                alignas(16) uint8_t tmp[16];
                Ops::Store(tmp, Ops::FromLanes(v[j]));
                ScatterSkewed<B>(tmp, R, base + j * stride, j, t0, width);
            }
        }
    }
}

// The groups of a strip of rows of any filter types, each with its types and the
// form it takes: group(form, base, r, above, types), form a std::integral_constant.
template <int B, typename Group>
void ForEachMixedGroup(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, Group group) {
    ForEachGroup<16 / B>(data, stride, rowCount, prev, [&](uint8_t* base, size_t r, const uint8_t* above) {
        const LaneTypeBytes m = LaneTypeBytesOf<B>(base, stride, r);
        if (m.movedCorner) group(std::integral_constant<Form, Form::kMovedCorner>(), base, r, above, m);
        else group(std::integral_constant<Form, Form::kAnyType>(), base, r, above, m);
    });
}

}  // namespace
}  // namespace kernels
