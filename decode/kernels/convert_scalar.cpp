// The scalar reference of the row conversions.
#include "decode/kernels/convert.h"

#include <algorithm>

namespace rowbytes {

void ClampPaletteIndices(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount) {
    if (paletteCount == 0) return;  // no last index to clamp to
    const uint32_t last = paletteCount - 1;
    switch (bitDepth) {
        case 8:
            for (uint8_t& b : data)
                if (b >= paletteCount) b = static_cast<uint8_t>(last);
            break;
        case 4:
        case 2: {
            const unsigned fields = 8 / bitDepth, mask = (1u << bitDepth) - 1;
            for (uint8_t& b : data) {
                unsigned out = 0;
                bool changed = false;
                for (unsigned f = 0; f < fields; ++f) {
                    unsigned shift = 8 - bitDepth * (f + 1);
                    unsigned v = (b >> shift) & mask;
                    if (v >= paletteCount) {
                        v = last;
                        changed = true;
                    }
                    out |= v << shift;
                }
                if (changed) b = static_cast<uint8_t>(out);
            }
            break;
        }
        default:
            break;
    }
}

void SplitAlpha(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb) {
    const size_t sampleBytes = bitDepth == 16 ? 2 : 1;
    const size_t colourBytes = (rgb ? 3 : 1) * sampleBytes;
    const size_t pixelBytes = colourBytes + sampleBytes;
    const size_t pixels = std::min<size_t>({width, alpha.size(), data.size() / pixelBytes});
    // Destination never runs ahead of the source, so one forward pass is safe.
    for (size_t i = 0; i < pixels; ++i) {
        const size_t src = i * pixelBytes, dst = i * colourBytes;
        alpha[i] = data[src + colourBytes];
        for (size_t b = 0; b < colourBytes; ++b) data[dst + b] = data[src + b];
    }
}

void KeepHighBytes(std::span<uint8_t> data, size_t samples) {
    samples = std::min(samples, (data.size() + 1) / 2);
    for (size_t k = 1; k < samples; ++k) data[k] = data[2 * k];
}

void WidenTwoBitSamples(std::span<uint8_t> data, size_t sourceBytes, bool palette) {
    sourceBytes = std::min(sourceBytes, data.size() / 2);
    for (size_t j = sourceBytes; j-- > 0;) {  // high to low: no source byte is overwritten unread
        unsigned b = data[j];
        unsigned f0 = b >> 6, f1 = (b >> 4) & 3, f2 = (b >> 2) & 3, f3 = b & 3;
        if (!palette) {
            f0 *= 5;
            f1 *= 5;
            f2 *= 5;
            f3 *= 5;
        }
        data[2 * j] = static_cast<uint8_t>(f0 * 16 + f1);
        data[2 * j + 1] = static_cast<uint8_t>(f2 * 16 + f3);
    }
}

}  // namespace rowbytes
