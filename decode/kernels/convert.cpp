// The row conversions through the kernel table: counts clamped to the spans first, the
// table's kernel over the whole blocks at the start, the scalar reference over the rest.
#include <algorithm>
#include <cstring>

#include "decode/kernels/convert.h"
#include "decode/kernels/cpu.h"

void SplitAlphaRow(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb) {
    SplitAlphaRow(kernels::Active(), src, colour, alpha, width, bitDepth, rgb);
}

// A kernel reports how many pixels it finished, and that count, scaled by the pixel sizes, tells
// the reference where to go on. With no kernel it is 0 and the reference takes the whole row.
void SplitAlphaRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> colour,
                   std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb) {
    const size_t sampleBytes = bitDepth == 16 ? 2 : 1;
    // RGB with alpha at 16 bits gives 6 colour bytes in an 8-byte pixel; grey with alpha at 8 bits
    // gives 1 in 2.
    const size_t colourBytes = (rgb ? 3 : 1) * sampleBytes, pixelBytes = colourBytes + sampleBytes;
    // The divisions round down, so a pixel cut short at the end of either span is dropped: 399
    // source bytes of 4-byte pixels count as 99.
    const size_t pixels =
        std::min<size_t>({width, alpha.size(), src.size() / pixelBytes, colour.size() / colourBytes});
    // Only 8-bit samples have kernels here; 16-bit rows that keep their full depth go entirely to
    // the reference.
    const kernels::SplitFn kernel = bitDepth != 8 ? nullptr : rgb ? table.splitRgba8 : table.splitGa8;
    const size_t done = kernel ? kernel(src.data(), colour.data(), alpha.data(), pixels) : 0;
    // After 16 RGBA pixels of 8 bits the source goes on at byte 64, the colour at 48 and the alpha
    // at 16. The cast loses nothing, since pixels is at most width.
    rowbytes::SplitAlpha(src.subspan(done * pixelBytes), colour.subspan(done * colourBytes), alpha.subspan(done),
                         static_cast<uint32_t>(pixels - done), bitDepth, rgb);
}

void SplitAlphaRow(std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width, uint32_t bitDepth, bool rgb) {
    SplitAlphaRow(kernels::Active(), data, data, alpha, width, bitDepth, rgb);
}

void SplitAlphaRow(const kernels::Table& table, std::span<uint8_t> data, std::span<uint8_t> alpha, uint32_t width,
                   uint32_t bitDepth, bool rgb) {
    SplitAlphaRow(table, data, data, alpha, width, bitDepth, rgb);
}

void SplitAlphaHighBytesRow(std::span<const uint8_t> src, std::span<uint8_t> colour, std::span<uint8_t> alpha,
                            uint32_t width, bool rgb) {
    SplitAlphaHighBytesRow(kernels::Active(), src, colour, alpha, width, rgb);
}

// Source samples take two bytes and delivered ones a single byte, so source and colour offsets
// scale differently: an RGB pixel with alpha reads 8 bytes and writes 3 of colour.
void SplitAlphaHighBytesRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> colour,
                            std::span<uint8_t> alpha, uint32_t width, bool rgb) {
    const size_t colourSamples = rgb ? 3 : 1, pixelBytes = 2 * (colourSamples + 1);
    const size_t pixels =
        std::min<size_t>({width, alpha.size(), src.size() / pixelBytes, colour.size() / colourSamples});
    const kernels::SplitFn kernel = rgb ? table.splitHighRgba16 : table.splitHighGa16;
    const size_t done = kernel ? kernel(src.data(), colour.data(), alpha.data(), pixels) : 0;
    rowbytes::SplitAlphaHighBytes(src.subspan(done * pixelBytes), colour.subspan(done * colourSamples),
                                  alpha.subspan(done), static_cast<uint32_t>(pixels - done), rgb);
}

void KeepHighBytesRow(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t samples) {
    KeepHighBytesRow(kernels::Active(), src, dst, samples);
}

void KeepHighBytesRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> dst,
                      size_t samples) {
    // Kernels see whole samples only; a last one cut short is the reference's.
    samples = std::min({samples, (src.size() + 1) / 2, dst.size()});
    // Seven source bytes hold four samples but only three whole ones: the kernel is offered three,
    // and the fourth, just a high byte, is left to the reference.
    const size_t whole = std::min(samples, src.size() / 2);
    const size_t done = table.keepHighBytes ? table.keepHighBytes(src.data(), dst.data(), whole) : 0;
    rowbytes::KeepHighBytes(src.subspan(2 * done), dst.subspan(done), samples - done);
}

// Running forward in place works because sample k is read at byte 2k and written at byte k, so
// writing never gets ahead of reading.
void KeepHighBytesRow(std::span<uint8_t> data, size_t samples) {
    KeepHighBytesRow(kernels::Active(), data, data, samples);
}

void ClampPaletteRow(std::span<const uint8_t> src, std::span<uint8_t> dst, uint32_t bitDepth, uint32_t paletteCount) {
    ClampPaletteRow(kernels::Active(), src, dst, bitDepth, paletteCount);
}

void ClampPaletteRow(const kernels::Table& table, std::span<const uint8_t> src, std::span<uint8_t> dst,
                     uint32_t bitDepth, uint32_t paletteCount) {
    const size_t n = std::min(src.size(), dst.size());
    // Slots 0, 1 and 2 stand for 2-, 4- and 8-bit indices; any other depth gets -1 and skips the
    // table.
    const int slot = bitDepth == 2 ? 0 : bitDepth == 4 ? 1 : bitDepth == 8 ? 2 : -1;
    size_t done = 0;
    // An empty palette has no last index, and paletteCount - 1 would wrap around, so that case is
    // left to the reference.
    if (paletteCount != 0 && slot >= 0 && table.clampPalette[slot]) {
        // A last index beyond the field's reach clamps nothing: the field's maximum does the same.
        const unsigned last = std::min<uint32_t>(paletteCount - 1, (1u << bitDepth) - 1);
        // For 4-bit indices, 20 palette entries give a last index of 15, and 10 entries give 9.
        done = table.clampPalette[slot](src.data(), dst.data(), n, last);
    }
    rowbytes::ClampPaletteIndices(src.subspan(done, n - done), dst.subspan(done, n - done), bitDepth, paletteCount);
}

void ClampPaletteRow(std::span<uint8_t> data, uint32_t bitDepth, uint32_t paletteCount) {
    ClampPaletteRow(kernels::Active(), data, data, bitDepth, paletteCount);
}

void WidenTwoBitRow(std::span<const uint8_t> src, size_t sourceBytes, std::span<uint8_t> dst, bool palette) {
    WidenTwoBitRow(kernels::Active(), src, sourceBytes, dst, palette);
}

void WidenTwoBitRow(const kernels::Table& table, std::span<const uint8_t> src, size_t sourceBytes,
                    std::span<uint8_t> dst, bool palette) {
    // Each source byte becomes two, so a destination of 9 bytes takes only 4 source bytes.
    sourceBytes = std::min({sourceBytes, src.size(), dst.size() / 2});
    const kernels::WidenFn kernel = table.widenTwoBit[palette ? 1 : 0];
    const size_t done = kernel ? kernel(src.data(), dst.data(), sourceBytes) : 0;
    rowbytes::WidenTwoBitSamples(src.subspan(done), sourceBytes - done, dst.subspan(2 * done), palette);
}

// In place the row grows over its own source bytes: chunks from the end, each copied
// aside first, so that the forward kernels of the table never read a byte they wrote.
void WidenTwoBitRow(std::span<uint8_t> data, size_t sourceBytes, bool palette) {
    // The span must hold the widened row, so at most half of it counts as source.
    sourceBytes = std::min(sourceBytes, data.size() / 2);
    constexpr size_t kChunk = 64;
    uint8_t chunk[kChunk];
    // For 150 source bytes the chunks start at 86, 22 and 0 and write bytes 172 to 299, 44 to 171
    // and 0 to 43. The short chunk comes last, at the row's start, and an empty row never enters
    // the loop.
    for (size_t end = sourceBytes; end > 0;) {
        const size_t start = end > kChunk ? end - kChunk : 0, n = end - start;
        // A chunk's output can cover its own source, as when bytes 0 to 21 widen into 0 to 43, so
        // the kernel has to read from the copy.
        std::memcpy(chunk, data.data() + start, n);
        // Writes bytes 2 * start on, never below `start`, where the bytes still to widen lie.
        WidenTwoBitRow(kernels::Active(), {chunk, n}, n, data.subspan(2 * start, 2 * n), palette);
        end = start;
    }
}
