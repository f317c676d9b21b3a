// The scalar reference of the row conversions.
#include "decode/kernels/convert.h"

#include <algorithm>
#include <array>

namespace rowbytes {

namespace {

// Fields of `bitDepth` bits beyond `last` become it; whether any did goes to `changed`.
uint8_t ClampFields(uint8_t b, uint32_t bitDepth, uint32_t last, bool& changed) {
    // At depth 8 the mask is 255 and the loop runs once, so the whole byte is one index. With
    // 4-bit fields and `last` 9, 0xC3 keeps its low 3, lowers its high 12 to 9 and gives 0x93.
    const unsigned mask = (1u << bitDepth) - 1;
    unsigned out = 0;
    changed = false;
    for (unsigned shift = 0; shift < 8; shift += bitDepth) {
        unsigned v = (b >> shift) & mask;
        if (v > last) {
            v = last;
            changed = true;
        }
        out |= v << shift;
    }
    return static_cast<uint8_t>(out);
}

// Other depths, 1 bit included, pass through unclamped.
bool ClampsAt(uint32_t bitDepth, uint32_t paletteCount) {
    return paletteCount != 0 && (bitDepth == 8 || bitDepth == 4 || bitDepth == 2);  // else no last index or no fields
}

}  // namespace

void ClampPaletteIndices(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t bitDepth,
                         uint32_t paletteCount) {
    const size_t n = std::min(src.size(), dst.size());
    const bool clamps = ClampsAt(bitDepth, paletteCount);
    for (size_t i = 0; i < n; ++i) {
        bool changed = false;
        // `paletteCount - 1` is evaluated only when clamping, so a count of 0 never wraps round;
        // the bytes are then copied as they are.
        dst[i] = clamps ? ClampFields(src[i], bitDepth, paletteCount - 1, changed) : src[i];
    }
}

void ClampPaletteIndices(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount) {
    if (!ClampsAt(bitDepth, paletteCount)) return;
    for (uint8_t& b : data) {
        bool changed = false;
        const uint8_t out = ClampFields(b, bitDepth, paletteCount - 1, changed);
        // Bytes whose indices are all in range are not written back.
        if (changed) b = out;
    }
}

// Each pixel is its colour samples, then alpha. At 16 bits colour keeps both bytes of a sample but
// alpha only the first, the high one: for RGBA16, byte 6 of each 8. `alpha` must lie apart from
// the source, or its writes would destroy colour not yet read.
void SplitAlpha(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha, uint32_t width,
                uint32_t bitDepth, bool rgb) {
    const size_t sampleBytes = bitDepth == 16 ? 2 : 1;
    const size_t colourBytes = (rgb ? 3 : 1) * sampleBytes;
    const size_t pixelBytes = colourBytes + sampleBytes;
    // The shortest span decides and a partial pixel is dropped: 38 bytes of RGBA8 give 9 pixels at
    // most.
    const size_t pixels =
        std::min<size_t>({width, alpha.size(), src.size() / pixelBytes, colour.size() / colourBytes});
    // In place, colour never runs ahead of the source, so one forward pass is safe.
    for (size_t i = 0; i < pixels; ++i) {
        const size_t from = i * pixelBytes, to = i * colourBytes;
        alpha[i] = src[from + colourBytes];
        for (size_t b = 0; b < colourBytes; ++b) colour[to + b] = src[from + b];
    }
}

void SplitAlpha(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb) {
    SplitAlpha(data, data, alpha, width, bitDepth, rgb);
}

void SplitAlphaHighBytes(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha,
                         uint32_t width, bool rgb) {
    const size_t colourSamples = rgb ? 3 : 1, pixelBytes = 2 * (colourSamples + 1);
    const size_t pixels =
        std::min<size_t>({width, alpha.size(), src.size() / pixelBytes, colour.size() / colourSamples});
    for (size_t i = 0; i < pixels; ++i) {
        const size_t from = i * pixelBytes, to = i * colourSamples;
        alpha[i] = src[from + 2 * colourSamples];
        // In place too: the write at `to + k` is never past the read at `from + 2 * k`.
        for (size_t k = 0; k < colourSamples; ++k) colour[to + k] = src[from + 2 * k];
    }
}

void KeepHighBytes(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t samples) {
    // Only a sample's first byte is read, so an odd last byte still counts: 5 source bytes give 3
    // samples, from offsets 0, 2 and 4.
    samples = std::min({samples, (src.size() + 1) / 2, dst.size()});
    for (size_t k = 0; k < samples; ++k) dst[k] = src[2 * k];
}

void KeepHighBytes(std::span<uint8_t> data, size_t samples) { KeepHighBytes(data, data, samples); }

namespace {

// The two bytes of 4-bit samples one byte of 2-bit samples widens to.
std::array<uint8_t, 2> WidenByte(unsigned b, bool palette) {
    // Leftmost sample first: 0x1B holds 0, 1, 2, 3 and becomes 0x01 0x23 for a palette. Grey
    // scales to the 4-bit range, 3 to 15, and gives 0x05 0xAF.
    unsigned f[4] = {b >> 6, (b >> 4) & 3, (b >> 2) & 3, b & 3};
    if (!palette)
        for (unsigned& v : f) v *= 5;
    return {static_cast<uint8_t>(f[0] * 16 + f[1]), static_cast<uint8_t>(f[2] * 16 + f[3])};
}

}  // namespace

// Runs forward, so `dst` must not start at `src`: the first pair would overwrite source byte 1
// before it is read.
void WidenTwoBitSamples(std::span<const uint8_t> src, size_t sourceBytes, std::span<uint8_t> dst, bool palette) {
    sourceBytes = std::min({sourceBytes, src.size(), dst.size() / 2});
    for (size_t j = 0; j < sourceBytes; ++j) {
        const auto pair = WidenByte(src[j], palette);
        dst[2 * j] = pair[0];
        dst[2 * j + 1] = pair[1];
    }
}

void WidenTwoBitSamples(std::span<uint8_t> data, size_t sourceBytes, bool palette) {
    // The samples sit at the start of `data`, which needs twice their bytes to widen them all.
    sourceBytes = std::min(sourceBytes, data.size() / 2);
    for (size_t j = sourceBytes; j-- > 0;) {  // high to low: no source byte is overwritten unread
        // Both results are held before either store, since at `j` 0 the first store replaces the
        // source byte itself.
        const auto pair = WidenByte(data[j], palette);
        data[2 * j] = pair[0];
        data[2 * j + 1] = pair[1];
    }
}

}  // namespace rowbytes

namespace kernels {

// The reference above is every conversion's fallback: no entry to fill.
void FillConvertScalar(Table&) {}

}  // namespace kernels
