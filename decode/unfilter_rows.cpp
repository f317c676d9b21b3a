#include "decode/unfilter_rows.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define PNGF_HAVE_SSE2 1
#endif

namespace {

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

void SubScalar(uint8_t* d, uint32_t n, uint32_t bpp) {
    for (uint32_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + d[x - bpp]);
}

void UpScalar(uint8_t* d, const uint8_t* up, uint32_t n) {
    for (uint32_t x = 0; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
}

void AverageScalar(uint8_t* d, const uint8_t* up, uint32_t n, uint32_t bpp, bool first) {
    uint32_t lead = bpp < n ? bpp : n;
    if (first) {
        for (uint32_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + (d[x - bpp] >> 1));
        return;
    }
    for (uint32_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + (up[x] >> 1));
    for (uint32_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + ((d[x - bpp] + up[x]) >> 1));
}

void PaethScalar(uint8_t* d, const uint8_t* up, uint32_t n, uint32_t bpp, bool first) {
    if (first) return SubScalar(d, n, bpp);
    uint32_t lead = bpp < n ? bpp : n;
    for (uint32_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
    for (uint32_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + Paeth(d[x - bpp], up[x], up[x - bpp]));
}

#ifdef PNGF_HAVE_SSE2

// Sub for 1, 2, 4 and 8 bytes per pixel: a prefix sum over pixel lanes of 16 bytes,
// then the carry of the previous block's last pixel.
template <int B>
void SubPow2(uint8_t* d, uint32_t n) {
    __m128i carry = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        v = _mm_add_epi8(v, _mm_slli_si128(v, B));
        if constexpr (B <= 4) v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * B));
        if constexpr (B <= 2) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * B));
        if constexpr (B == 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
        // The last pixel, repeated over the register.
        if constexpr (B == 1) {
            __m128i t = _mm_srli_si128(v, 15);
            t = _mm_unpacklo_epi8(t, t);
            t = _mm_unpacklo_epi16(t, t);
            carry = _mm_shuffle_epi32(t, 0);
        } else if constexpr (B == 2) {
            carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
        } else if constexpr (B == 4) {
            carry = _mm_shuffle_epi32(v, 0xFF);
        } else {
            carry = _mm_unpackhi_epi64(v, v);
        }
    }
    if (x < n) {
        // The rest against the last reconstructed pixel, in scalar steps.
        uint32_t start = x < B ? B : x;
        for (uint32_t i = start; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
    }
}

// Sub for 3 and 6 bytes per pixel: 12-byte blocks of whole pixels.
template <int B>
void SubTriple(uint8_t* d, uint32_t n) {
    const __m128i keep = _mm_set_epi32(0, -1, -1, -1);  // bytes 0..11
    const __m128i one = B == 3 ? _mm_set_epi32(0, 0, 0, 0x00FFFFFF) : _mm_set_epi32(0, 0, 0xFFFF, -1);
    __m128i carry = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 <= n; x += 12) {
        __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i v = _mm_add_epi8(raw, _mm_slli_si128(raw, B));
        if constexpr (B == 3) v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, carry);
        v = _mm_or_si128(_mm_and_si128(v, keep), _mm_andnot_si128(keep, raw));  // bytes 12..15 as stored
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
        __m128i last = _mm_and_si128(_mm_srli_si128(v, 12 - B), one);
        carry = _mm_or_si128(last, _mm_slli_si128(last, B));
        if constexpr (B == 3) carry = _mm_or_si128(carry, _mm_slli_si128(carry, 6));
    }
    uint32_t start = x < B ? B : x;
    for (uint32_t i = start; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

void UpVector(uint8_t* d, const uint8_t* up, uint32_t n) {
    uint32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi8(a, b));
    }
    for (; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
}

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

// Pixels of 3 and 6 bytes move as 4 and 8 while a whole wider word lies inside the
// row: fixed-size copies of 3 or 6 bytes split into narrow stores that the next
// load cannot forward from, which costs more than the arithmetic. The extra lanes
// carry the next pixel's stored bytes and are written back unchanged.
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

template <int B>
void StoreWide(uint8_t* p, __m128i v) {
    if constexpr (kWide<B> == 4) {
        int u = _mm_cvtsi128_si32(v);
        std::memcpy(p, &u, 4);
    } else if constexpr (kWide<B> == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        StorePixel<B>(p, v);
    }
}

// Lanes 0..B-1 from `computed`, the rest from `stored`.
template <int B>
__m128i KeepPixel(__m128i computed, __m128i stored) {
    if constexpr (kWide<B> == B) {
        return computed;
    } else {
        const __m128i keep = B == 3 ? _mm_cvtsi32_si128(0x00FFFFFF) : _mm_set_epi32(0, 0, 0xFFFF, -1);
        return _mm_or_si128(_mm_and_si128(computed, keep), _mm_andnot_si128(keep, stored));
    }
}

// 3- and 6-byte pixels in blocks of 12 bytes: one 16-byte load, the pixels taken
// out by shifts, and 8 + 4 bytes stored, so that no load of the next block overlaps
// a store of this one (a partly overlapping load cannot be forwarded and stalls).
template <int B, int K, typename Step>
inline __m128i BlockPixel(__m128i raw, __m128i upv, __m128i out, Step& step) {
    const __m128i keep = B == 3 ? _mm_cvtsi32_si128(0x00FFFFFF) : _mm_set_epi32(0, 0, 0xFFFF, -1);
    __m128i o = step(_mm_srli_si128(raw, K * B), _mm_srli_si128(upv, K * B));
    return _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(o, keep), K * B));
}

template <int B, typename Step>
uint32_t Blocks12(uint8_t* d, const uint8_t* up, uint32_t n, Step step) {
    uint32_t x = 0;
    if constexpr (B == 3 || B == 6) {
        for (; x + 16 <= n; x += 12) {
            __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            __m128i upv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x));
            __m128i out = _mm_setzero_si128();
            out = BlockPixel<B, 0>(raw, upv, out, step);
            out = BlockPixel<B, 1>(raw, upv, out, step);
            if constexpr (B == 3) {
                out = BlockPixel<B, 2>(raw, upv, out, step);
                out = BlockPixel<B, 3>(raw, upv, out, step);
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), out);
            int tail = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
            std::memcpy(d + x + 8, &tail, 4);
        }
    }
    return x;
}

// Average and Paeth for 3 to 8 bytes per pixel: one pixel per step, its channels
// side by side, since each pixel needs the one to its left.
template <int B>
void AverageVector(uint8_t* d, const uint8_t* up, uint32_t n) {
    const __m128i lsb = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    uint32_t x = 0;
    auto step = [&](__m128i raw, __m128i u) {
        // floor((left + up) / 2): the rounded-up average less the lost low bit.
        __m128i avg = _mm_sub_epi8(_mm_avg_epu8(left, u), _mm_and_si128(_mm_xor_si128(left, u), lsb));
        left = _mm_add_epi8(raw, avg);
        return left;
    };
    x = Blocks12<B>(d, up, n, step);
    for (; x + kWide<B> <= n; x += B) {
        __m128i raw = LoadWide<B>(d + x);
        step(raw, LoadWide<B>(up + x));
        StoreWide<B>(d + x, KeepPixel<B>(left, raw));
    }
    for (; x + B <= n; x += B) {
        step(LoadPixel<B>(d + x), LoadPixel<B>(up + x));
        StorePixel<B>(d + x, left);
    }
    // Row bytes past the last whole pixel cannot occur for these sizes; keep them exact anyway.
    for (; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + ((x >= B ? d[x - B] : 0) + up[x]) / 2);
}

template <int B>
void PaethVector(uint8_t* d, const uint8_t* up, uint32_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and corner, widened to 16 bits
    auto step = [&](__m128i raw, __m128i up8) {
        __m128i b = _mm_unpacklo_epi8(up8, zero);
        __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));  // |p - a| = |b - c|
        __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));  // |p - b| = |a - c|
        __m128i s = _mm_add_epi16(bc, ac);
        __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));  // |p - c|
        __m128i m = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        __m128i takeA = _mm_cmpeq_epi16(pa, m), takeB = _mm_cmpeq_epi16(pb, m);
        __m128i pred = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
        pred = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, pred));
        __m128i out = _mm_add_epi8(raw, _mm_packus_epi16(pred, pred));
        a = _mm_unpacklo_epi8(out, zero);
        c = b;
        return out;
    };
    uint32_t x = Blocks12<B>(d, up, n, step);
    for (; x + kWide<B> <= n; x += B) {
        __m128i raw = LoadWide<B>(d + x);
        StoreWide<B>(d + x, KeepPixel<B>(step(raw, LoadWide<B>(up + x)), raw));
    }
    for (; x + B <= n; x += B) StorePixel<B>(d + x, step(LoadPixel<B>(d + x), LoadPixel<B>(up + x)));
    for (; x < n; ++x)
        d[x] = static_cast<uint8_t>(d[x] + (x >= B ? Paeth(d[x - B], up[x], up[x - B]) : up[x]));
}

void SubVector(uint8_t* d, uint32_t n, uint32_t bpp) {
    switch (bpp) {
        case 1: return SubPow2<1>(d, n);
        case 2: return SubPow2<2>(d, n);
        case 3: return SubTriple<3>(d, n);
        case 4: return SubPow2<4>(d, n);
        case 6: return SubTriple<6>(d, n);
        case 8: return SubPow2<8>(d, n);
        default: return SubScalar(d, n, bpp);
    }
}

// Branch-free scalar Paeth for one and two bytes per pixel, where lanes buy nothing.
template <int B>
void PaethNarrow(uint8_t* d, const uint8_t* up, uint32_t n) {
    uint32_t lead = B < n ? B : n;
    for (uint32_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
    for (uint32_t x = B; x < n; ++x) {
        int a = d[x - B], b = up[x], c = up[x - B];
        int pa = b - c, pb = a - c, pc = pa + pb;
        pa = pa < 0 ? -pa : pa;
        pb = pb < 0 ? -pb : pb;
        pc = pc < 0 ? -pc : pc;
        int bc = pb <= pc ? b : c;
        int pred = (pa <= pb && pa <= pc) ? a : bc;
        d[x] = static_cast<uint8_t>(d[x] + pred);
    }
}

void VectorRow(uint8_t type, uint8_t* d, const uint8_t* up, uint32_t n, uint32_t bpp, bool first) {
    switch (type) {
        case kFilterSub:
            return SubVector(d, n, bpp);
        case kFilterUp:
            if (!first) UpVector(d, up, n);
            return;
        case kFilterAverage:
            if (first) return AverageScalar(d, up, n, bpp, true);
            switch (bpp) {
                case 3: return AverageVector<3>(d, up, n);
                case 4: return AverageVector<4>(d, up, n);
                case 6: return AverageVector<6>(d, up, n);
                case 8: return AverageVector<8>(d, up, n);
                default: return AverageScalar(d, up, n, bpp, false);
            }
        case kFilterPaeth:
            if (first) return SubVector(d, n, bpp);  // above is zero: the predictor is left
            switch (bpp) {
                case 1: return PaethNarrow<1>(d, up, n);
                case 2: return PaethNarrow<2>(d, up, n);
                case 3: return PaethVector<3>(d, up, n);
                case 4: return PaethVector<4>(d, up, n);
                case 6: return PaethVector<6>(d, up, n);
                case 8: return PaethVector<8>(d, up, n);
                default: return PaethScalar(d, up, n, bpp, false);
            }
        default:
            return;
    }
}

#endif  // PNGF_HAVE_SSE2

using RowFn = void (*)(uint8_t, uint8_t*, const uint8_t*, uint32_t, uint32_t, bool);

RowFn Pick() {
#ifdef PNGF_HAVE_SSE2
    // SSE2 is part of x86-64 itself; the check keeps the choice in one place if
    // wider kernels join.
    __builtin_cpu_init();  // may run before libgcc's own constructor
    if (__builtin_cpu_supports("sse2")) return VectorRow;
#endif
    return UnfilterRowScalar;
}

const RowFn active = Pick();

}  // namespace

void UnfilterRowScalar(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                       bool firstRow) {
    switch (type) {
        case kFilterSub: return SubScalar(data, length, pixelBytes);
        case kFilterUp:
            if (!firstRow) UpScalar(data, prev, length);
            return;
        case kFilterAverage: return AverageScalar(data, prev, length, pixelBytes, firstRow);
        case kFilterPaeth: return PaethScalar(data, prev, length, pixelBytes, firstRow);
        default: return;
    }
}

void UnfilterRowVector(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                       bool firstRow) {
#ifdef PNGF_HAVE_SSE2
    VectorRow(type, data, prev, length, pixelBytes, firstRow);
#else
    UnfilterRowScalar(type, data, prev, length, pixelBytes, firstRow);
#endif
}

void UnfilterRow(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                 bool firstRow) {
    active(type, data, prev, length, pixelBytes, firstRow);
}

UnfilterKernels ActiveUnfilterKernels() {
    return active == UnfilterRowScalar ? UnfilterKernels::Scalar : UnfilterKernels::Vector;
}
