// NEON row conversion kernels (NEON is part of aarch64: no flags, no probe). The
// structure loads split pixels into their samples in one instruction, which every
// split and cut here is built on. Each does whole blocks from the start of the row
// and leaves the rest to the scalar reference (convert.cpp). In place, every block
// is loaded whole before its stores, and the stores end at or before the next
// block's first source byte.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "decode/kernels/cpu.h"

namespace kernels {

namespace {

// Sixteen pixels per step: 64 source bytes read, 48 written at 3i, before 4i + 64.
size_t SplitRgba8(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8x16x4_t v = vld4q_u8(src + 4 * i);
        vst3q_u8(colour + 3 * i, (uint8x16x3_t{{v.val[0], v.val[1], v.val[2]}}));
        vst1q_u8(alpha + i, v.val[3]);
    }
    return i;
}

size_t SplitGa8(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint8x16x2_t v = vld2q_u8(src + 2 * i);
        vst1q_u8(colour + i, v.val[0]);
        vst1q_u8(alpha + i, v.val[1]);
    }
    return i;
}

// The high bytes of big-endian 16-bit samples loaded as little-endian lanes: each
// lane's low byte.
inline uint8x16_t HighBytes(uint16x8_t a, uint16x8_t b) { return vcombine_u8(vmovn_u16(a), vmovn_u16(b)); }

// Sixteen 16-bit pixels per step, 128 source bytes: the structure loads split the
// samples, the narrowing keeps their high bytes.
size_t SplitHighRgba16(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint16x8x4_t a = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * i));
        const uint16x8x4_t b = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * i + 64));
        uint8x16x3_t rgb;
        for (int c = 0; c < 3; ++c) rgb.val[c] = HighBytes(a.val[c], b.val[c]);
        vst3q_u8(colour + 3 * i, rgb);
        vst1q_u8(alpha + i, HighBytes(a.val[3], b.val[3]));
    }
    return i;
}

size_t SplitHighGa16(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const uint16x8x2_t a = vld2q_u16(reinterpret_cast<const uint16_t*>(src + 4 * i));
        const uint16x8x2_t b = vld2q_u16(reinterpret_cast<const uint16_t*>(src + 4 * i + 32));
        vst1q_u8(colour + i, HighBytes(a.val[0], b.val[0]));
        vst1q_u8(alpha + i, HighBytes(a.val[1], b.val[1]));
    }
    return i;
}

// Sixteen samples per step.
size_t KeepHighBytes(const uint8_t* src, uint8_t* dst, size_t samples) {
    size_t k = 0;
    for (; k + 16 <= samples; k += 16) vst1q_u8(dst + k, vld2q_u8(src + 2 * k).val[0]);
    return k;
}

// What a nibble of two 2-bit fields ab becomes: the byte 00aa00bb as a palette
// index pair, aaaabbbb for grey (each field's bits repeated, value * 5).
constexpr uint8_t WidenedNibble(unsigned n, bool palette) {
    const unsigned a = n >> 2, b = n & 3;
    return static_cast<uint8_t>(palette ? a << 4 | b : a * 5 << 4 | b * 5);
}
template <bool Palette>
struct alignas(16) NibbleTable {
    uint8_t v[16];
};
template <bool Palette>
constexpr NibbleTable<Palette> MakeNibbleTable() {
    NibbleTable<Palette> t{};
    for (unsigned n = 0; n < 16; ++n) t.v[n] = WidenedNibble(n, Palette);
    return t;
}
template <bool Palette>
inline constexpr NibbleTable<Palette> kWidened = MakeNibbleTable<Palette>();

// Sixteen source bytes per step, each nibble through one table lookup.
template <bool Palette>
size_t WidenTwoBit(const uint8_t* src, uint8_t* dst, size_t bytes) {
    const uint8x16_t table = vld1q_u8(kWidened<Palette>.v), nibble = vdupq_n_u8(0x0F);
    size_t j = 0;
    for (; j + 16 <= bytes; j += 16) {
        const uint8x16_t v = vld1q_u8(src + j);
        const uint8x16_t first = vqtbl1q_u8(table, vshrq_n_u8(v, 4)), second = vqtbl1q_u8(table, vandq_u8(v, nibble));
        vst2q_u8(dst + 2 * j, (uint8x16x2_t{{first, second}}));
    }
    return j;
}

// Sixteen bytes per step; each field above the last index becomes it, which is the
// field's minimum with it.
template <unsigned Bits>
size_t ClampPalette(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned last) {
    const uint8x16_t mask = vdupq_n_u8(static_cast<uint8_t>((1u << Bits) - 1));
    const uint8x16_t limit = vdupq_n_u8(static_cast<uint8_t>(last));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const uint8x16_t v = vld1q_u8(src + i);
        uint8x16_t out = vdupq_n_u8(0);
        for (int shift = 0; shift < 8; shift += static_cast<int>(Bits)) {
            const uint8x16_t f = vminq_u8(vandq_u8(vshlq_u8(v, vdupq_n_s8(static_cast<int8_t>(-shift))), mask), limit);
            out = vorrq_u8(out, vshlq_u8(f, vdupq_n_s8(static_cast<int8_t>(shift))));
        }
        vst1q_u8(dst + i, out);
    }
    return i;
}

}  // namespace

// Every conversion the table has, as on x86, where the same 16-byte blocks beat the
// scalar reference (bench/KERNELS.md, row conversions); the clamp is the vector clamp
// the rows had before.
void FillConvertNeon(Table& t) {
    t.splitRgba8 = SplitRgba8;
    t.splitGa8 = SplitGa8;
    t.splitHighRgba16 = SplitHighRgba16;
    t.splitHighGa16 = SplitHighGa16;
    t.keepHighBytes = KeepHighBytes;
    t.widenTwoBit[0] = WidenTwoBit<false>;
    t.widenTwoBit[1] = WidenTwoBit<true>;
    t.clampPalette[0] = ClampPalette<2>;
    t.clampPalette[1] = ClampPalette<4>;
    t.clampPalette[2] = ClampPalette<8>;
}

}  // namespace kernels
