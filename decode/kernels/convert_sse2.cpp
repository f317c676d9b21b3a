// SSE2 row conversion kernels, part of x86-64 itself. Each does whole blocks from
// the start of the row and leaves the rest to the scalar reference (convert.cpp).
// In place, every block is loaded whole before its stores, and the stores end at or
// before the next block's first source byte.
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <emmintrin.h>

#include "decode/kernels/block_x86.h"

namespace kernels {

namespace {

// The low bytes of the 16-bit lanes of a, then of b; for big-endian samples, the high
// bytes.
__m128i LowBytes(__m128i a, __m128i b) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}
__m128i HighBytes(__m128i a, __m128i b) { return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)); }

// Sixteen grey-and-alpha pixels per step.
size_t SplitGa8(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i v0 = Load(src + 2 * i), v1 = Load(src + 2 * i + 16);
        Store(alpha + i, HighBytes(v0, v1));
        Store(colour + i, LowBytes(v0, v1));
    }
    return i;
}

// Sixteen 16-bit grey-and-alpha pixels per step: high bytes first, then the split.
size_t SplitHighGa16(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8_t* s = src + 4 * i;
        const __m128i h0 = LowBytes(Load(s), Load(s + 16)), h1 = LowBytes(Load(s + 32), Load(s + 48));
        Store(alpha + i, HighBytes(h0, h1));
        Store(colour + i, LowBytes(h0, h1));
    }
    return i;
}

// Sixteen samples per step.
size_t KeepHighBytes(const uint8_t* src, uint8_t* dst, size_t samples) {
    size_t k = 0;
    for (; k + 16 <= samples; k += 16) Store(dst + k, LowBytes(Load(src + 2 * k), Load(src + 2 * k + 16)));
    return k;
}

// Sixteen source bytes per step. A nibble of two 2-bit fields ab becomes the byte
// 00aa00bb as a palette index pair; grey repeats each field's bits (aaaabbbb). The
// shifts inside 16-bit lanes never carry a bit out of its byte: nibbles are at most
// 15, and 0x33 << 2 fits.
template <bool Palette>
size_t WidenTwoBit(const uint8_t* src, uint8_t* dst, size_t bytes) {
    const __m128i nibble = _mm_set1_epi8(0x0F), high = _mm_set1_epi8(0x30), low = _mm_set1_epi8(0x03);
    auto spread = [&](__m128i n) {
        const __m128i p = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(n, 2), high), _mm_and_si128(n, low));
        return Palette ? p : _mm_or_si128(p, _mm_slli_epi16(p, 2));
    };
    size_t j = 0;
    for (; j + 16 <= bytes; j += 16) {
        const __m128i v = Load(src + j);
        const __m128i first = spread(_mm_and_si128(_mm_srli_epi16(v, 4), nibble)), second = spread(_mm_and_si128(v, nibble));
        Store(dst + 2 * j, _mm_unpacklo_epi8(first, second));
        Store(dst + 2 * j + 16, _mm_unpackhi_epi8(first, second));
    }
    return j;
}

// Sixteen bytes per step; fields shifted down inside 16-bit lanes keep their own
// byte's bits once masked, and shifted back up never leave it. A field above the
// last index becomes it, which is the field's minimum with it.
template <unsigned Bits>
size_t ClampPalette(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned last) {
    const __m128i mask = _mm_set1_epi8(static_cast<char>((1u << Bits) - 1));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(last));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = Load(src + i);
        __m128i out = _mm_setzero_si128();
        for (unsigned shift = 0; shift < 8; shift += Bits) {
            __m128i f = _mm_and_si128(_mm_srli_epi16(v, static_cast<int>(shift)), mask);
            f = _mm_min_epu8(f, limit);
            out = _mm_or_si128(out, _mm_slli_epi16(f, static_cast<int>(shift)));
        }
        Store(dst + i, out);
    }
    return i;
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (row conversions, SSE2).
// The GA8 split, the GA16 split and cut, and widening: each beats the scalar
// reference.
// The cut alone: out of place the compiler vectorises the reference as well, but rows
// are cut in place, where the kernel is several times faster.
// The palette clamp is not in the benchmark: it is the vector clamp the rows had before.
void FillConvertSse2(Table& t) {
    t.splitGa8 = SplitGa8;
    t.splitHighGa16 = SplitHighGa16;
    t.keepHighBytes = KeepHighBytes;
    t.widenTwoBit[0] = WidenTwoBit<false>;
    t.widenTwoBit[1] = WidenTwoBit<true>;
    t.clampPalette[0] = ClampPalette<2>;
    t.clampPalette[1] = ClampPalette<4>;
    t.clampPalette[2] = ClampPalette<8>;
}

}  // namespace kernels

#endif  // PNGF_X86_64
