// SSSE3 pass placement kernels for pixels of 3 and 6 bytes, which fill no whole
// unpack lane: each 16 bytes of the interleaved row take their even and odd pixels
// from one 16-byte window of each source through one shuffle. Built with -mssse3
// and run only where the processor has SSSE3 (kernels::Supported). The gamma map
// looks bytes up in the table's sixteen 16-entry parts by shuffles.
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64

#include <tmmintrin.h>

#include "decode/kernels/block_x86.h"

namespace kernels {

namespace {

// A group is 24 bytes of each source, 48 of output in three blocks. Block q takes
// its bytes from the windows at even + evenAt[q] and odd + oddAt[q], which lie
// inside the group's 24 bytes (no window starts past byte 8).
template <size_t B>
struct alignas(16) Shuffles {
    static constexpr size_t kPairs = 24 / B;
    int8_t even[3][16], odd[3][16];
    uint8_t evenAt[3], oddAt[3];
};

template <size_t B>
constexpr Shuffles<B> MakeShuffles() {
    Shuffles<B> s{};
    for (size_t q = 0; q < 3; ++q) {
        size_t first[2] = {24, 24};
        for (size_t i = 0; i < 16; ++i) {
            const size_t x = 16 * q + i, pixel = x / B, from = pixel / 2 * B + x % B;
            first[pixel % 2] = first[pixel % 2] < from ? first[pixel % 2] : from;
        }
        s.evenAt[q] = static_cast<uint8_t>(first[0] < 8 ? first[0] : 8);
        s.oddAt[q] = static_cast<uint8_t>(first[1] < 8 ? first[1] : 8);
        for (size_t i = 0; i < 16; ++i) {
            const size_t x = 16 * q + i, pixel = x / B, from = pixel / 2 * B + x % B;
            const bool odd = pixel % 2;
            s.even[q][i] = static_cast<int8_t>(odd ? -1 : static_cast<int>(from - s.evenAt[q]));
            s.odd[q][i] = static_cast<int8_t>(odd ? static_cast<int>(from - s.oddAt[q]) : -1);
        }
    }
    return s;
}

template <size_t B>
inline constexpr Shuffles<B> kShuffles = MakeShuffles<B>();

template <size_t B>
size_t Interleave(uint8_t* dst, const uint8_t* even, const uint8_t* odd, size_t pairs) {
    constexpr const Shuffles<B>& s = kShuffles<B>;
    constexpr size_t n = Shuffles<B>::kPairs;
    size_t k = 0;
    for (; k + n <= pairs; k += n) {
        const uint8_t *e = even + k * B, *o = odd + k * B;
        for (size_t q = 0; q < 3; ++q) {
            const __m128i fromEven = _mm_shuffle_epi8(Load(e + s.evenAt[q]), Load(reinterpret_cast<const uint8_t*>(s.even[q])));
            const __m128i fromOdd = _mm_shuffle_epi8(Load(o + s.oddAt[q]), Load(reinterpret_cast<const uint8_t*>(s.odd[q])));
            Store(dst + 2 * B * k + 16 * q, _mm_or_si128(fromEven, fromOdd));
        }
    }
    return k;
}

// Each byte v through table[v], 16 bytes at a time: part k answers the bytes of
// 16k to 16k + 15, which v - 16k lifted by 0x70 leaves below 0x80, where a shuffle
// looks up its low four bits; every other byte saturates to 0x80 or above, which
// the shuffle turns to 0, so OR-ing the sixteen parts' answers gives each byte its one.
size_t MapBytes(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t* table) {
    __m128i part[16];
    for (size_t k = 0; k < 16; ++k) part[k] = Load(table + 16 * k);
    const __m128i sixteen = _mm_set1_epi8(16), lift = _mm_set1_epi8(0x70);
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i v = Load(src + i), out = _mm_setzero_si128();
        for (size_t k = 0; k < 16; ++k) {
            out = _mm_or_si128(out, _mm_shuffle_epi8(part[k], _mm_adds_epu8(v, lift)));
            v = _mm_sub_epi8(v, sixteen);
        }
        Store(dst + i, out);
    }
    return i;
}

}  // namespace

// The figures behind each rule are in bench/KERNELS.md (placement, SSSE3).
// The interleave at 3 and 6 bytes per pixel: the shuffles beat the portable loops
// several times over.
// The gamma map by shuffles, faster than a byte at a time at every pixel size.
void FillPlaceSsse3(Table& t) {
    t.interleave[2] = Interleave<3>;
    t.interleave[5] = Interleave<6>;
    t.mapBytes = MapBytes;
}

}  // namespace kernels

#endif  // PNGF_X86_64
