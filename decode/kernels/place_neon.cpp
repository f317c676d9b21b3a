// NEON pass placement kernels (NEON is part of aarch64: no flags, no probe). The
// structure loads and stores interleave whole pixels of 1, 2, 4 and 8 bytes, and of
// 3 and 6 as three lanes each, so every size takes one form. Each does whole
// blocks from the start of the row and leaves the rest to the portable loops
// (place.cpp).
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "decode/kernels/cpu.h"

namespace kernels {

namespace {

// 16 bytes of each source to 32 of dst per step: one store interleaves them.
template <size_t B>
void StorePairs(uint8_t* dst, const uint8_t* even, const uint8_t* odd) {
    if constexpr (B == 1) {
        vst2q_u8(dst, (uint8x16x2_t{{vld1q_u8(even), vld1q_u8(odd)}}));
    } else if constexpr (B == 2) {
        auto at = [](const uint8_t* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); };
        vst2q_u16(reinterpret_cast<uint16_t*>(dst), (uint16x8x2_t{{at(even), at(odd)}}));
    } else if constexpr (B == 4) {
        auto at = [](const uint8_t* p) { return vreinterpretq_u32_u8(vld1q_u8(p)); };
        vst2q_u32(reinterpret_cast<uint32_t*>(dst), (uint32x4x2_t{{at(even), at(odd)}}));
    } else {
        auto at = [](const uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); };
        vst2q_u64(reinterpret_cast<uint64_t*>(dst), (uint64x2x2_t{{at(even), at(odd)}}));
    }
}

// Pixels of 3 and 6 bytes as three lanes of 1 or 2 bytes: 48 bytes of each source
// split by lane, each lane's even and odd pixels zipped, 96 bytes of dst stored.
template <size_t B>
void StoreTriplePairs(uint8_t* dst, const uint8_t* even, const uint8_t* odd) {
    if constexpr (B == 3) {
        const uint8x16x3_t e = vld3q_u8(even), o = vld3q_u8(odd);
        uint8x16x3_t low, high;
        for (int c = 0; c < 3; ++c) {
            low.val[c] = vzip1q_u8(e.val[c], o.val[c]);
            high.val[c] = vzip2q_u8(e.val[c], o.val[c]);
        }
        vst3q_u8(dst, low);
        vst3q_u8(dst + 48, high);
    } else {
        const uint16x8x3_t e = vld3q_u16(reinterpret_cast<const uint16_t*>(even));
        const uint16x8x3_t o = vld3q_u16(reinterpret_cast<const uint16_t*>(odd));
        uint16x8x3_t low, high;
        for (int c = 0; c < 3; ++c) {
            low.val[c] = vzip1q_u16(e.val[c], o.val[c]);
            high.val[c] = vzip2q_u16(e.val[c], o.val[c]);
        }
        vst3q_u16(reinterpret_cast<uint16_t*>(dst), low);
        vst3q_u16(reinterpret_cast<uint16_t*>(dst + 48), high);
    }
}

template <size_t B>
size_t Interleave(uint8_t* dst, const uint8_t* even, const uint8_t* odd, size_t pairs) {
    constexpr bool triple = B == 3 || B == 6;
    constexpr size_t perStep = triple ? 48 / B : 16 / B;
    size_t k = 0;
    for (; k + perStep <= pairs; k += perStep) {
        if constexpr (triple) StoreTriplePairs<B>(dst + 2 * B * k, even + k * B, odd + k * B);
        else StorePairs<B>(dst + 2 * B * k, even + k * B, odd + k * B);
    }
    return k;
}

// 16 source bytes into every other pixel of 32 dst bytes: the structure load splits
// dst's pixels into ours and those of other passes, which go back as they were.
template <size_t B>
size_t CopyStepTwo(uint8_t* dst, const uint8_t* src, size_t pixels, size_t room) {
    constexpr size_t perStep = 16 / B;
    size_t k = 0;
    for (; k + perStep <= pixels && 2 * B * k + 32 <= room; k += perStep) {
        uint8_t* d = dst + 2 * B * k;
        const uint8x16_t v = vld1q_u8(src + k * B);
        if constexpr (B == 1) {
            uint8x16x2_t pair = vld2q_u8(d);
            pair.val[0] = v;
            vst2q_u8(d, pair);
        } else if constexpr (B == 2) {
            uint16x8x2_t pair = vld2q_u16(reinterpret_cast<const uint16_t*>(d));
            pair.val[0] = vreinterpretq_u16_u8(v);
            vst2q_u16(reinterpret_cast<uint16_t*>(d), pair);
        } else {
            uint32x4x2_t pair = vld2q_u32(reinterpret_cast<const uint32_t*>(d));
            pair.val[0] = vreinterpretq_u32_u8(v);
            vst2q_u32(reinterpret_cast<uint32_t*>(d), pair);
        }
    }
    return k;
}

}  // namespace

// As the x86 sets of the same register width measured (bench/KERNELS.md, placement):
// the interleave of the even row merge at every size, as SSE2's unpacks and SSSE3's
// shuffles; the step-2 copy of pass 6 at 1, 2 and 4 bytes, while 8-byte pixels keep
// the portable loop, which 16-byte blocks did not beat.
void FillPlaceNeon(Table& t) {
    t.interleave[0] = Interleave<1>;
    t.interleave[1] = Interleave<2>;
    t.interleave[2] = Interleave<3>;
    t.interleave[3] = Interleave<4>;
    t.interleave[5] = Interleave<6>;
    t.interleave[7] = Interleave<8>;
    t.copyStepTwo[0] = CopyStepTwo<1>;
    t.copyStepTwo[1] = CopyStepTwo<2>;
    t.copyStepTwo[3] = CopyStepTwo<4>;
}

}  // namespace kernels
