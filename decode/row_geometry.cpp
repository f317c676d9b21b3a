#include "decode/row_geometry.h"

#include <cstring>

#include "decode/adam7.h"
#include "filter/heap.h"
#include "png/color_type.h"
#include "decode/row_state.h"

namespace {

constexpr uint64_t kMaxWidth = 0x80000000u;
constexpr uint64_t kMaxSize = UINT32_MAX;

uint64_t BytesFor(uint64_t pixels, uint32_t bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }

void FreePair(uint8_t*& current, uint8_t*& previous) {
    if (current == previous) previous = nullptr;  // one buffer under two names
    HeapFree(current);
    HeapFree(previous);
}

bool Allocate(uint8_t** buffer, uint32_t size) {
    *buffer = HeapAllocateBytes(size);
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
    const uint64_t rowBufferSize = (bitDepth == kDepthTwo ? 2 * rowBytes : rowBytes) + 1;  // widened in place on delivery
    if (rowBufferSize > kMaxSize) return g;  // also bounds rowBytes
    g.rowBytes = static_cast<uint32_t>(rowBytes);
    g.rowBufferSize = static_cast<uint32_t>(rowBufferSize);
    g.pixelBytes = g.bitsPerStoredPixel / 8 ? g.bitsPerStoredPixel / 8 : 1;

    if (g.interlaced) {
        // A pass row is never wider than the image row, so these fit as well. A pass
        // without pixels stores nothing, not even filter bytes.
        uint64_t offset = 0;
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            const uint32_t columns = adam7::PassColumns(p, width), rows = adam7::PassRows(p, height);
            const bool empty = columns == 0 || rows == 0;
            g.passRowBytes[p] = empty ? 0 : static_cast<uint32_t>(BytesFor(columns, g.bitsPerStoredPixel));
            g.passDataOffset[p] = offset;
            if (!empty) offset += uint64_t{rows} * (uint64_t{g.passRowBytes[p]} + 1);
        }
    } else {
        g.passRowBytes[0] = g.rowBytes;
    }
    g.fits = true;
    return g;
}

void ReleaseRowBuffers(StreamState* s) {
    FreePair(Rows(s).rowBuffer, Rows(s).prevRow);
    for (uint32_t p = 0; p < adam7::kPassCount; ++p) FreePair(Rows(s).passRow[p], Rows(s).passPrevRow[p]);
    Rows(s).rowsReady = 0;
}

uint16_t SetUpRows(StreamState* s) {
    ReleaseRowBuffers(s);
    const RowGeometry g = ComputeRowGeometry(s->width, s->height, s->bitDepth, s->colorType, s->interlaceMethod);
    if (!g.fits) return kStatusBadStream;

    Rows(s).rowBytes = g.rowBytes;
    if (!Allocate(&Rows(s).rowBuffer, g.rowBufferSize) || !Allocate(&Rows(s).prevRow, g.rowBufferSize)) {
        ReleaseRowBuffers(s);
        return kStatusNoMemory;
    }
    if (g.interlaced) {
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            Rows(s).passRowBytes[p] = g.passRowBytes[p];
            Rows(s).passDataOffset[p] = g.passDataOffset[p];
            const uint32_t size = g.passRowBytes[p] + 1;
            if (!Allocate(&Rows(s).passRow[p], size) || !Allocate(&Rows(s).passPrevRow[p], size)) {
                ReleaseRowBuffers(s);
                return kStatusNoMemory;
            }
            std::memset(Rows(s).passPrevRow[p], 0, size);  // the first row of a pass unfilters against zeros
        }
    } else {
        Rows(s).passRowBytes[0] = g.rowBytes;
        Rows(s).passDataOffset[0] = 0;
    }
    s->save.rowIndex = 0;
    Rows(s).pixelBytes = g.pixelBytes;
    Rows(s).rowsReady = 1;
    return kStatusOk;
}
