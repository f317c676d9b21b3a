#include "decode/unfilter_rows.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define PNGF_HAVE_SSE2 1
// Functions with this mark use AVX2 and run only where the processor has it.
#define PNGF_AVX2 __attribute__((target("avx2")))
#endif

namespace {

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

void SubScalar(uint8_t* d, size_t n, uint32_t bpp) {
    for (size_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + d[x - bpp]);
}

void UpScalar(uint8_t* d, const uint8_t* up, size_t n) {
    for (size_t x = 0; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
}

void AverageScalar(uint8_t* d, const uint8_t* up, size_t n, uint32_t bpp, bool first) {
    size_t lead = bpp < n ? bpp : n;
    if (first) {
        for (size_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + (d[x - bpp] >> 1));
        return;
    }
    for (size_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + (up[x] >> 1));
    for (size_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + ((d[x - bpp] + up[x]) >> 1));
}

void PaethScalar(uint8_t* d, const uint8_t* up, size_t n, uint32_t bpp, bool first) {
    if (first) return SubScalar(d, n, bpp);
    size_t lead = bpp < n ? bpp : n;
    for (size_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
    for (size_t x = bpp; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + Paeth(d[x - bpp], up[x], up[x - bpp]));
}

#ifdef PNGF_HAVE_SSE2

// Sub for 1, 2, 4 and 8 bytes per pixel: a prefix sum over pixel lanes of 16 bytes,
// then the carry of the previous block's last pixel.
template <int B>
void SubPow2(uint8_t* d, size_t n) {
    __m128i carry = _mm_setzero_si128();
    size_t x = 0;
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
        size_t start = x < B ? B : x;
        for (size_t i = start; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
    }
}

// Sub for 3 and 6 bytes per pixel: 12-byte blocks of whole pixels.
template <int B>
void SubTriple(uint8_t* d, size_t n) {
    const __m128i keep = _mm_set_epi32(0, -1, -1, -1);  // bytes 0..11
    const __m128i one = B == 3 ? _mm_set_epi32(0, 0, 0, 0x00FFFFFF) : _mm_set_epi32(0, 0, 0xFFFF, -1);
    __m128i carry = _mm_setzero_si128();
    size_t x = 0;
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
    size_t start = x < B ? B : x;
    for (size_t i = start; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

void UpVector(uint8_t* d, const uint8_t* up, size_t n) {
    size_t x = 0;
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
size_t Blocks12(uint8_t* d, const uint8_t* up, size_t n, Step step) {
    size_t x = 0;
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

// Average for 3 to 8 bytes per pixel: one pixel per step, its channels
// side by side, since each pixel needs the one to its left.
template <int B>
void AverageVector(uint8_t* d, const uint8_t* up, size_t n) {
    const __m128i lsb = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    size_t x = 0;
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

// Plans for bytes s..e-1 (s >= B), at index i - s.
template <int B, bool kLanes>
void MakePaethPlans(const uint8_t* d, const uint8_t* up, size_t s, size_t e, PaethPlans& P) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), low8 = _mm_set1_epi16(255);
    size_t i = s, j = 0;
    auto plan = [&](__m128i b, __m128i c, __m128i x) {
        __m128i dd = _mm_sub_epi16(b, c);
        __m128i neg = _mm_cmpgt_epi16(zero, dd);
        __m128i ad = _mm_max_epi16(dd, _mm_sub_epi16(zero, dd));
        // b > c: lo = c - 2|d|, hi = c + |d|; b < c: lo = c - |d|, hi = c + 2|d|.
        __m128i lo = _mm_sub_epi16(_mm_sub_epi16(c, ad), _mm_andnot_si128(neg, ad));
        __m128i hi = _mm_add_epi16(_mm_add_epi16(c, ad), _mm_and_si128(neg, ad));
        // Inside, b wins from the threshold up when b > c, and c does when b < c.
        __m128i mid = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(c, c), dd), one), neg), 1);
        __m128i pickLow = _mm_or_si128(_mm_and_si128(neg, b), _mm_andnot_si128(neg, c));
        __m128i pickHigh = _mm_or_si128(_mm_and_si128(neg, c), _mm_andnot_si128(neg, b));
        __m128i lo1 = _mm_add_epi16(lo, one);
        __m128i width = _mm_max_epi16(_mm_sub_epi16(_mm_sub_epi16(hi, lo), one), zero);
        __m128i outLow = _mm_and_si128(_mm_add_epi16(x, pickLow), low8);
        __m128i outHigh = _mm_and_si128(_mm_add_epi16(x, pickHigh), low8);
        if constexpr (kLanes) {
            const __m128i sign = _mm_set1_epi16(-32768);
            _mm_store_si128(reinterpret_cast<__m128i*>(P.lo + j), _mm_sub_epi16(sign, lo1));
            _mm_store_si128(reinterpret_cast<__m128i*>(P.hi + j), _mm_xor_si128(width, sign));
            _mm_store_si128(reinterpret_cast<__m128i*>(P.mid + j), _mm_sub_epi16(mid, one));
            _mm_store_si128(reinterpret_cast<__m128i*>(P.outHigh + j), _mm_xor_si128(outHigh, outLow));
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(P.lo + j), lo1);
            _mm_store_si128(reinterpret_cast<__m128i*>(P.hi + j), width);
            _mm_store_si128(reinterpret_cast<__m128i*>(P.mid + j), mid);
            _mm_store_si128(reinterpret_cast<__m128i*>(P.outHigh + j), outHigh);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(P.outLow + j), outLow);
        _mm_store_si128(reinterpret_cast<__m128i*>(P.stored + j), x);
    };
    auto widen = [&](const uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero); };
    for (; i + 8 <= e; i += 8, j += 8) plan(widen(up + i), widen(up + i - B), widen(d + i));
    if (i < e) {
        // The last few bytes through a copy, so that no load passes the row; the
        // lanes past e are planned from zeros and never used.
        alignas(16) uint8_t b[8] = {}, c[8] = {}, x[8] = {};
        std::memcpy(b, up + i, e - i);
        std::memcpy(c, up + i - B, e - i);
        std::memcpy(x, d + i, e - i);
        plan(widen(b), widen(c), widen(x));
    }
}

// The same plans, 16 bytes at a time.
template <bool kLanes>
PNGF_AVX2 inline void PlanWide(__m256i b, __m256i c, __m256i x, PaethPlans& P, uint32_t j) {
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

PNGF_AVX2 inline __m256i Widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <int B, bool kLanes>
PNGF_AVX2 void MakePaethPlansWide(const uint8_t* d, const uint8_t* up, size_t s, size_t e, PaethPlans& P) {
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

template <bool kWide>
void PaethOne(uint8_t* d, const uint8_t* up, size_t n) {
    if (n == 0) return;
    d[0] = static_cast<uint8_t>(d[0] + up[0]);
    PaethPlans P;
    uint32_t a = d[0];
    for (size_t s = 1; s < n; s += kPlanBlock) {
        size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        if constexpr (kWide)
            MakePaethPlansWide<1, false>(d, up, s, e, P);
        else
            MakePaethPlans<1, false>(d, up, s, e, P);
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

// The first pixel, whose predictor is the byte above; false when the row ends there.
template <int B>
bool PaethLead(uint8_t* d, const uint8_t* up, size_t n) {
    size_t lead = B < n ? B : n;
    for (size_t x = 0; x < lead; ++x) d[x] = static_cast<uint8_t>(d[x] + up[x]);
    return n > B;
}

// A block's reconstructed lanes back into the row from byte s: the j bytes of whole
// pixels in `out`, then any bytes past the last whole pixel (which only occur for
// lengths no row has; kept exact anyway).
template <int B>
void StorePlannedBlock(uint8_t* d, const uint8_t* up, size_t s, uint32_t j, uint32_t len, const int16_t* out) {
    uint32_t k = 0;
    for (; k + 16 <= j; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + s + k), _mm_packus_epi16(Lanes(out + k), Lanes(out + k + 8)));
    for (; k < j; ++k) d[s + k] = static_cast<uint8_t>(out[k]);
    for (; j < len; ++j) d[s + j] = static_cast<uint8_t>(d[s + j] + Paeth(d[s + j - B], up[s + j], up[s + j - B]));
}

// Two to eight bytes per pixel: one pixel per step in 16-bit lanes, so the left
// neighbour never leaves its register; the lanes past the pixel are never stored.
template <int B>
void PaethLanes(uint8_t* d, const uint8_t* up, size_t n) {
    if (!PaethLead<B>(d, up, n)) return;
    const __m128i zero = _mm_setzero_si128(), low8 = _mm_set1_epi16(255);
    __m128i a = _mm_unpacklo_epi8(LoadPixel<B>(d), zero);
    PaethPlans P;
    alignas(16) int16_t out[kPlanBlock + 16];
    for (size_t s = B; s < n; s += kPlanBlock) {
        size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        MakePaethPlans<B, true>(d, up, s, e, P);
        uint32_t len = static_cast<uint32_t>(e - s), j = 0;
        for (; j + B <= len; j += B) {
            __m128i inside = _mm_cmpgt_epi16(Lanes(P.hi + j), _mm_add_epi16(a, Lanes(P.lo + j)));
            __m128i upper = _mm_cmpgt_epi16(a, Lanes(P.mid + j));
            __m128i pick = _mm_xor_si128(Lanes(P.outLow + j), _mm_and_si128(upper, Lanes(P.outHigh + j)));
            __m128i left = _mm_and_si128(_mm_add_epi16(Lanes(P.stored + j), a), low8);
            a = _mm_or_si128(_mm_and_si128(inside, pick), _mm_andnot_si128(inside, left));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), a);
        }
        StorePlannedBlock<B>(d, up, s, j, len, out);
    }
}

// PaethLanes with the wider plans and a blend for the last select. The serial loop
// is its own copy: the blend needs this function's AVX2 target, and measured faster
// than the SSE2 select by 5-8%.
template <int B>
PNGF_AVX2 void PaethLanesWide(uint8_t* d, const uint8_t* up, size_t n) {
    if (!PaethLead<B>(d, up, n)) return;
    const __m128i zero = _mm_setzero_si128(), low8 = _mm_set1_epi16(255);
    __m128i a = _mm_unpacklo_epi8(LoadPixel<B>(d), zero);
    PaethPlans P;
    alignas(16) int16_t out[kPlanBlock + 16];
    for (size_t s = B; s < n; s += kPlanBlock) {
        size_t e = n - s > kPlanBlock ? s + kPlanBlock : n;
        MakePaethPlansWide<B, true>(d, up, s, e, P);
        uint32_t len = static_cast<uint32_t>(e - s), j = 0;
        for (; j + B <= len; j += B) {
            __m128i inside = _mm_cmpgt_epi16(Lanes(P.hi + j), _mm_add_epi16(a, Lanes(P.lo + j)));
            __m128i upper = _mm_cmpgt_epi16(a, Lanes(P.mid + j));
            __m128i pick = _mm_xor_si128(Lanes(P.outLow + j), _mm_and_si128(upper, Lanes(P.outHigh + j)));
            __m128i left = _mm_and_si128(_mm_add_epi16(Lanes(P.stored + j), a), low8);
            a = _mm_blendv_epi8(left, pick, inside);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), a);
        }
        StorePlannedBlock<B>(d, up, s, j, len, out);
    }
}

void SubVector(uint8_t* d, size_t n, uint32_t bpp) {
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

template <bool kWide>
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
            if constexpr (kWide) {
                switch (bpp) {
                    case 1: return PaethOne<true>(d, up, n);
                    case 2: return PaethLanesWide<2>(d, up, n);
                    case 3: return PaethLanesWide<3>(d, up, n);
                    case 4: return PaethLanesWide<4>(d, up, n);
                    case 6: return PaethLanesWide<6>(d, up, n);
                    case 8: return PaethLanesWide<8>(d, up, n);
                    default: return PaethScalar(d, up, n, bpp, false);
                }
            }
            switch (bpp) {
                case 1: return PaethOne<false>(d, up, n);
                case 2: return PaethLanes<2>(d, up, n);
                case 3: return PaethLanes<3>(d, up, n);
                case 4: return PaethLanes<4>(d, up, n);
                case 6: return PaethLanes<6>(d, up, n);
                case 8: return PaethLanes<8>(d, up, n);
                default: return PaethScalar(d, up, n, bpp, false);
            }
        default:
            return;
    }
}

#endif  // PNGF_HAVE_SSE2

using RowFn = void (*)(uint8_t, uint8_t*, const uint8_t*, uint32_t, uint32_t, bool);

bool HaveWide() {
#ifdef PNGF_HAVE_SSE2
    __builtin_cpu_init();  // may run before libgcc's own constructor
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool haveWide = HaveWide();

RowFn Pick() {
#ifdef PNGF_HAVE_SSE2
    // SSE2 is part of x86-64 itself; AVX2 widens the Paeth plans.
    return haveWide ? VectorRow<true> : VectorRow<false>;
#else
    return UnfilterRowScalar;
#endif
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
    VectorRow<false>(type, data, prev, length, pixelBytes, firstRow);
#else
    UnfilterRowScalar(type, data, prev, length, pixelBytes, firstRow);
#endif
}

void UnfilterRow(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                 bool firstRow) {
    active(type, data, prev, length, pixelBytes, firstRow);
}

bool UnfilterRowWide(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t length, uint32_t pixelBytes,
                     bool firstRow) {
#ifdef PNGF_HAVE_SSE2
    if (!haveWide) return false;
    VectorRow<true>(type, data, prev, length, pixelBytes, firstRow);
    return true;
#else
    (void)type, (void)data, (void)prev, (void)length, (void)pixelBytes, (void)firstRow;
    return false;
#endif
}

UnfilterKernels ActiveUnfilterKernels() {
    if (active == UnfilterRowScalar) return UnfilterKernels::Scalar;
    return haveWide ? UnfilterKernels::Wide : UnfilterKernels::Vector;
}
