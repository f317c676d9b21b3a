// The row conversions with SSE2 kernels, part of x86-64 itself; the RGBA8 alpha
// split comes from the kernel table (convert_ssse3.cpp).
#include <algorithm>
#include <array>
#include <cstring>

#include "decode/kernels/convert.h"
#include "decode/kernels/cpu.h"

#ifdef PNGF_X86_64
#include <emmintrin.h>
#endif

namespace {

#ifdef PNGF_X86_64

// Eight grey-and-alpha pixels per step.
size_t SplitGa8(uint8_t* d, uint8_t* alpha, size_t pixels) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 2 * i));
        __m128i y = _mm_packus_epi16(_mm_and_si128(v, low), _mm_setzero_si128());
        __m128i a = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + i), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), y);
    }
    return i;
}

#endif

}  // namespace

void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb) {
    SplitAlphaRow(kernels::Active(), data, alpha, width, bitDepth, rgb);
}

void SplitAlphaRow(const kernels::Table& table, std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb) {
#ifdef PNGF_X86_64
    if (bitDepth == 8) {
        const size_t pixelBytes = rgb ? 4 : 2;
        const size_t pixels = std::min<size_t>({width, alpha.size(), data.size() / pixelBytes});
        size_t done = 0;
        if (rgb && table.splitRgba8)
            done = table.splitRgba8(data.data(), alpha.data(), pixels);
        else if (!rgb)
            done = SplitGa8(data.data(), alpha.data(), pixels);
        // The rest pixel by pixel: the same rule, from where the kernel stopped.
        const size_t colourBytes = pixelBytes - 1;
        for (size_t i = done; i < pixels; ++i) {
            alpha[i] = data[i * pixelBytes + colourBytes];
            for (size_t b = 0; b < colourBytes; ++b) data[i * colourBytes + b] = data[i * pixelBytes + b];
        }
        return;
    }
#endif
    rowbytes::SplitAlpha(data, alpha, width, bitDepth, rgb);
}

void KeepHighBytesRow(std::span<uint8_t> data, size_t samples) {
    samples = std::min(samples, (data.size() + 1) / 2);
    size_t k = 0;
#ifdef PNGF_X86_64
    // Eight samples per step; the 8 bytes stored at k lie before the next load at 2k + 16.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; k + 8 <= samples && 2 * k + 16 <= data.size(); k += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + 2 * k));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(data.data() + k),
                         _mm_packus_epi16(_mm_and_si128(v, low), _mm_setzero_si128()));
    }
#endif
    for (k = std::max<size_t>(k, 1); k < samples; ++k) data[k] = data[2 * k];
}

namespace {

// A field above the last index becomes it, which is the field's minimum with it; a
// byte whose fields all lie in range is then rewritten unchanged.
template <unsigned Bits>
uint8_t ClampFields(uint8_t b, unsigned last) {
    constexpr unsigned mask = (1u << Bits) - 1;
    unsigned out = 0;
    for (unsigned shift = 0; shift < 8; shift += Bits) out |= std::min((b >> shift) & mask, last) << shift;
    return static_cast<uint8_t>(out);
}

#ifdef PNGF_X86_64
// Sixteen bytes per step; fields shifted down inside 16-bit lanes keep their own
// byte's bits once masked, and shifted back up never leave it.
template <unsigned Bits>
size_t ClampFieldsVector(uint8_t* d, size_t n, unsigned last) {
    const __m128i mask = _mm_set1_epi8(static_cast<char>((1u << Bits) - 1));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(last));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i out = _mm_setzero_si128();
        for (unsigned shift = 0; shift < 8; shift += Bits) {
            __m128i f = _mm_and_si128(_mm_srli_epi16(v, static_cast<int>(shift)), mask);
            f = _mm_min_epu8(f, limit);
            out = _mm_or_si128(out, _mm_slli_epi16(f, static_cast<int>(shift)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    return i;
}
#endif

template <unsigned Bits>
void ClampAll(uint8_t* d, size_t n, unsigned last) {
    size_t i = 0;
#ifdef PNGF_X86_64
    i = ClampFieldsVector<Bits>(d, n, last);
#endif
    for (; i < n; ++i) d[i] = ClampFields<Bits>(d[i], last);
}

// Two output bytes for each byte of 2-bit samples, in memory order.
using WidenTable = std::array<uint16_t, 256>;
constexpr WidenTable MakeWiden(bool palette) {
    WidenTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned f[4] = {b >> 6, (b >> 4) & 3, (b >> 2) & 3, b & 3};
        if (!palette)
            for (unsigned& v : f) v *= 5;
        const uint8_t bytes[2] = {static_cast<uint8_t>(f[0] * 16 + f[1]), static_cast<uint8_t>(f[2] * 16 + f[3])};
        t[b] = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    return t;
}
constexpr WidenTable kWidenGrey = MakeWiden(false), kWidenPalette = MakeWiden(true);

}  // namespace

void ClampPaletteRow(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount) {
    if (paletteCount == 0) return;
    const unsigned last = std::min<uint32_t>(paletteCount - 1, 255);
    switch (bitDepth) {
        case 8: return ClampAll<8>(data.data(), data.size(), last);
        case 4: return ClampAll<4>(data.data(), data.size(), std::min(last, 15u));
        case 2: return ClampAll<2>(data.data(), data.size(), std::min(last, 3u));
        default: return;
    }
}

void WidenTwoBitRow(std::span<uint8_t> data, size_t sourceBytes, bool palette) {
    sourceBytes = std::min(sourceBytes, data.size() / 2);
    const WidenTable& table = palette ? kWidenPalette : kWidenGrey;
    uint8_t* d = data.data();
    for (size_t j = sourceBytes; j-- > 0;) {  // high to low: bytes 2j and 2j + 1 are read already
        uint8_t pair[2] = {static_cast<uint8_t>(table[d[j]]), static_cast<uint8_t>(table[d[j]] >> 8)};
        std::memcpy(d + 2 * j, pair, 2);
    }
}
