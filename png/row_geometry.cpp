/*
 * Works out the bytes of an image row and of each Adam7 pass row, and manages the row buffers
 * sized from them. ComputeRowGeometry is pure arithmetic and tells through fits whether the sizes
 * can be used. SetUpRows copies its result into the stream state and allocates a current and a
 * previous row, plus such a pair per pass for an interlaced image. It sets rowsReady last, once
 * every allocation has succeeded; ReleaseRowBuffers clears it.
 */
#include "png/row_geometry.h"

#include <cstring>

#include "filter/heap.h"
#include "png/color_type.h"

namespace {

constexpr uint64_t kMaxWidth = 0x80000000u;
constexpr uint64_t kMaxSize = UINT32_MAX;

// Rounds up to whole bytes: 5 pixels of 2 bits are 10 bits, and (10 + 7) / 8 = 2. The 64-bit
// product cannot wrap for widths below kMaxWidth.
uint64_t BytesFor(uint64_t pixels, uint32_t bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }

// Adam7 pass p (0..6): pixels per row, rows, and whether the pass is empty.
struct Pass {
    uint32_t width;
    uint32_t rows;
    bool empty;
};

// Check empty before using the other fields: with h = 4, h - 5 wraps in pass 2 and rows means
// nothing. A 5 by 5 image has a pass 1 of width (5 + 3) >> 3 = 1 and one row.
Pass AdamPass(int p, uint32_t w, uint32_t h) {
    switch (p) {
        case 0: return {(w + 7) >> 3, ((h - 1) >> 3) + 1, false};
        case 1: return {(w + 3) >> 3, ((h - 1) >> 3) + 1, w <= 4};
        case 2: return {(w + 3) >> 2, ((h - 5) >> 3) + 1, h <= 4};
        case 3: return {(w + 1) >> 2, ((h - 1) >> 2) + 1, w <= 2};
        case 4: return {(w + 1) >> 1, ((h - 3) >> 2) + 1, h <= 2};
        case 5: return {w >> 1, ((h - 1) >> 1) + 1, w <= 1};
        default: return {w, 0, h <= 1};  // the last pass's rows are never needed
    }
}

void Free(uint8_t*& p) {
    HeapRelease(p);
    p = nullptr;
}

void FreePair(uint8_t*& current, uint8_t*& previous) {
    // Without this a shared buffer would be released twice.
    if (current == previous) previous = nullptr;  // one buffer under two names
    Free(current);
    Free(previous);
}

bool Allocate(uint8_t** buffer, uint32_t size) {
    *buffer = static_cast<uint8_t*>(HeapAllocate(size));
    return *buffer != nullptr;
}

}  // namespace

RowGeometry ComputeRowGeometry(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                               uint8_t interlaceMethod) {
    RowGeometry g{};
    g.bitsPerStoredPixel = StoredPixelBits(colorType, bitDepth);
    g.interlaced = interlaceMethod != 0;
    if (width >= kMaxWidth) return g;

    const uint64_t rowBytes = BytesFor(width, g.bitsPerStoredPixel);
    // The extra byte is the filter type that precedes each PNG row. Five 2-bit pixels take 2
    // stored bytes, so the buffer is 2 * 2 + 1 = 5.
    const uint64_t rowBufferSize = (bitDepth == kDepthTwo ? 2 * rowBytes : rowBytes) + 1;  // widened in place on delivery
    if (rowBufferSize > kMaxSize) return g;  // also bounds rowBytes
    g.rowBytes = static_cast<uint32_t>(rowBytes);
    g.rowBufferSize = static_cast<uint32_t>(rowBufferSize);
    // PNG filters look back by whole bytes, so pixels smaller than a byte count as 1: 4 bits give
    // 1, 24 bits give 3.
    g.pixelBytes = g.bitsPerStoredPixel / 8 ? g.bitsPerStoredPixel / 8 : 1;

    if (g.interlaced) {
        // A pass row is never wider than the image row, so these fit as well.
        Pass passes[kPassCount];
        for (int p = 0; p < kPassCount; ++p) {
            passes[p] = AdamPass(p, width, height);
            g.passRowBytes[p] =
                passes[p].empty ? 0 : static_cast<uint32_t>(BytesFor(passes[p].width, g.bitsPerStoredPixel));
        }
        g.passDataOffset[0] = 0;
        for (int p = 1; p < kPassCount; ++p) {
            const Pass& before = passes[p - 1];
            // Each row counts its filter byte. An empty pass has no data at all, so the pass after
            // it starts at the same offset.
            const uint64_t size = before.empty ? 0 : uint64_t{before.rows} * (uint64_t{g.passRowBytes[p - 1]} + 1);
            g.passDataOffset[p] = g.passDataOffset[p - 1] + size;
        }
    } else {
        g.passRowBytes[0] = g.rowBytes;
    }
    g.fits = true;
    return g;
}

void ReleaseRowBuffers(StreamState* s) {
    FreePair(s->rowBuffer, s->prevRow);
    for (int p = 0; p < kPassCount; ++p) FreePair(s->passRow[p], s->passPrevRow[p]);
    s->rowsReady = 0;
}

uint16_t SetUpRows(StreamState* s) {
    // Old buffers go first, so a repeated set-up does not leak them and a failure below leaves
    // rowsReady at 0.
    ReleaseRowBuffers(s);
    const RowGeometry g = ComputeRowGeometry(s->width, s->height, s->bitDepth, s->colorType, s->interlaceMethod);
    if (!g.fits) return kStatusBadStream;

    s->rowBytes = g.rowBytes;
    if (!Allocate(&s->rowBuffer, g.rowBufferSize) || !Allocate(&s->prevRow, g.rowBufferSize)) {
        ReleaseRowBuffers(s);
        return kStatusNoMemory;
    }
    if (g.interlaced) {
        for (int p = 0; p < kPassCount; ++p) {
            s->passRowBytes[p] = g.passRowBytes[p];
            s->passDataOffset[p] = g.passDataOffset[p];
            // An empty pass still gets one byte. The sum cannot wrap, because a pass row is at
            // most rowBytes and rowBytes + 1 passed the kMaxSize check.
            const uint32_t size = g.passRowBytes[p] + 1;
            if (!Allocate(&s->passRow[p], size) || !Allocate(&s->passPrevRow[p], size)) {
                ReleaseRowBuffers(s);
                return kStatusNoMemory;
            }
            std::memset(s->passPrevRow[p], 0, size);  // the first row of a pass unfilters against zeros
        }
    } else {
        s->passRowBytes[0] = g.rowBytes;
        s->passDataOffset[0] = 0;
    }
    s->save.rowIndex = 0;
    s->pixelBytes = g.pixelBytes;
    s->rowsReady = 1;
    return kStatusOk;
}
