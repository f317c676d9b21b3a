// SSE2 unfilter kernels: part of x86-64 itself, so built with no extra flags.
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include "decode/kernels/block_x86.h"
#include "decode/kernels/unfilter_x86.h"

namespace kernels {

namespace {

// Sub for 1, 2, 4 and 8 bytes per pixel: a prefix sum over pixel lanes of 16 bytes,
// then the carry of the previous block's last pixel.
template <int B>
void SubPow2(uint8_t* d, const uint8_t*, size_t n) {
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
    // The rest against the last reconstructed pixel, in scalar steps.
    for (size_t i = x < B ? B : x; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

// Sub for 3 and 6 bytes per pixel: 12-byte blocks of whole pixels.
template <int B>
void SubTriple(uint8_t* d, const uint8_t*, size_t n) {
    const __m128i one = B == 3 ? _mm_set_epi32(0, 0, 0, 0x00FFFFFF) : _mm_set_epi32(0, 0, 0xFFFF, -1);
    __m128i carry = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 16 <= n; x += 12) {
        __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i v = _mm_add_epi8(raw, _mm_slli_si128(raw, B));
        if constexpr (B == 3) v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, carry);
        Store12(d + x, v);
        __m128i last = _mm_and_si128(_mm_srli_si128(v, 12 - B), one);
        carry = _mm_or_si128(last, _mm_slli_si128(last, B));
        if constexpr (B == 3) carry = _mm_or_si128(carry, _mm_slli_si128(carry, 6));
    }
    for (size_t i = x < B ? B : x; i < n; ++i) d[i] = static_cast<uint8_t>(d[i] + d[i - B]);
}

template <int B>
void Sub(uint8_t* d, const uint8_t* up, size_t n) {
    if constexpr (B == 3 || B == 6)
        SubTriple<B>(d, up, n);
    else
        SubPow2<B>(d, up, n);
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

// 3- and 6-byte pixels in blocks of 12 bytes: one 16-byte load, the pixels taken
// out by shifts, and the block stored by Store12.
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
            Store12(d + x, out);
        }
    }
    return x;
}

// Average: one pixel per step, its channels side by side, since each pixel needs
// the one to its left. The loop carries the left pixel's complement: with ~x =
// 255 - x, the rounded-up average of ~left and ~up is ~floor((left + up) / 2), so
// the next complement is that average less the stored bytes, and the serial chain
// is two instructions per pixel.
template <int B>
void AverageVector(uint8_t* d, const uint8_t* up, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i notLeft = ones;  // left of the first pixel: 0
    auto step = [&](__m128i raw, __m128i u) {
        notLeft = _mm_sub_epi8(_mm_avg_epu8(notLeft, _mm_xor_si128(u, ones)), raw);
        return _mm_xor_si128(notLeft, ones);
    };
    size_t x = Blocks12<B>(d, up, n, step);
    for (; x + kWide<B> <= n; x += B) {
        __m128i raw = LoadWide<B>(d + x);
        StoreWide<B>(d + x, KeepPixel<B>(step(raw, LoadWide<B>(up + x)), raw));
    }
    for (; x + B <= n; x += B) StorePixel<B>(d + x, step(LoadPixel<B>(d + x), LoadPixel<B>(up + x)));
    // Row bytes past the last whole pixel cannot occur for these sizes; keep them exact anyway.
    for (; x < n; ++x) d[x] = static_cast<uint8_t>(d[x] + ((x >= B ? d[x - B] : 0) + up[x]) / 2);
}

// Plans for bytes s..e-1, 8 at a time.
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

template <int B>
void Paeth(uint8_t* d, const uint8_t* up, size_t n) {
    if constexpr (B == 1)
        PaethOneBy<MakePaethPlans<1, false>>(d, up, n);
    else
        PaethLanesBy<B, MakePaethPlans<B, true>, false>(d, up, n);
}

template <int B>
void FillFor(Table& t) {
    t.unfilter[kSub][B - 1] = Sub<B>;
    t.unfilter[kAverage][B - 1] = AverageVector<B>;
    t.unfilter[kPaeth][B - 1] = Paeth<B>;
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (SSE2).
// Sub, Average and Paeth at every pixel size an image has: each beats the scalar
// reference several times over.
// Up keeps the reference, which the compiler vectorises as well as an SSE2 loop.
// Average on a first row is a first row's work only, and pixel sizes 5 and 7 occur in
// no image: both keep the reference.
void FillUnfilterSse2(Table& t) {
    FillFor<1>(t);
    FillFor<2>(t);
    FillFor<3>(t);
    FillFor<4>(t);
    FillFor<6>(t);
    FillFor<8>(t);
}

}  // namespace kernels

#endif  // PNGF_X86_64
