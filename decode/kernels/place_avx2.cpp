// AVX2 pass placement kernels for pixels of 1, 2, 4 and 8 bytes: the interleave of
// place_sse2.cpp 32 bytes of each source at a time. The in-lane unpacks give the
// output's 16-byte blocks in the order 0, 2, 1, 3, which one lane permute each puts
// right. The gamma map as in place_ssse3.cpp, 32 bytes at a time. Built with -mavx2
// and run only where the processor has AVX2.
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <immintrin.h>

#include "decode/kernels/block_x86.h"

namespace kernels {

namespace {

__m256i Load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void Store256(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

template <size_t B>
size_t Interleave(uint8_t* dst, const uint8_t* even, const uint8_t* odd, size_t pairs) {
    constexpr size_t perStep = 32 / B;
    size_t k = 0;
    for (; k + perStep <= pairs; k += perStep) {
        const __m256i a = Load256(even + k * B), b = Load256(odd + k * B);
        const __m256i lo = Unpack<B, false>(a, b), hi = Unpack<B, true>(a, b);
        Store256(dst + 2 * B * k, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store256(dst + 2 * B * k + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return k;
}

// As place_ssse3.cpp's MapBytes, with each 16-entry part of the table in both lanes.
size_t MapBytes(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t* table) {
    __m256i part[16];
    for (size_t k = 0; k < 16; ++k)
        part[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    const __m256i sixteen = _mm256_set1_epi8(16), lift = _mm256_set1_epi8(0x70);
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i v = Load256(src + i), out = _mm256_setzero_si256();
        for (size_t k = 0; k < 16; ++k) {
            out = _mm256_or_si256(out, _mm256_shuffle_epi8(part[k], _mm256_adds_epu8(v, lift)));
            v = _mm256_sub_epi8(v, sixteen);
        }
        Store256(dst + i, out);
    }
    return i;
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (placement, AVX2).
// The interleave at 1, 2, 4 and 8 bytes per pixel, 32 bytes at a time: faster than
// the SSE2 unpacks at every size.
// The gamma map 32 bytes at a time: faster than SSSE3's at every size.
void FillPlaceAvx2(Table& t) {
    t.interleave[0] = Interleave<1>;
    t.interleave[1] = Interleave<2>;
    t.interleave[3] = Interleave<4>;
    t.interleave[7] = Interleave<8>;
    t.mapBytes = MapBytes;
}

}  // namespace kernels

#endif  // PNGF_X86_64
