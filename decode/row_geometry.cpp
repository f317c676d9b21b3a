/*
 * Works out stored row sizes, the start of each pass in the decompressed data and the rows per
 * strip. Sizes are computed in 64 bits and narrowed only after the range checks. Callers must test
 * fits first, because a refused image returns early with most fields still zero.
 */
#include "decode/row_geometry.h"

#include <cstring>
#ifdef PNGF_TEST_HOOKS
#include <atomic>
#endif

#include "decode/adam7.h"
#include "png/color_type.h"

namespace {

constexpr uint64_t kMaxWidth = 0x80000000u;
constexpr uint64_t kMaxSize = UINT32_MAX;

// Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
uint64_t BytesFor(uint64_t pixels, uint32_t bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }

#ifdef PNGF_TEST_HOOKS
std::atomic<uint32_t> stripRows{0};
uint32_t MaxStripRows() {
    const uint32_t rows = stripRows.load(std::memory_order_relaxed);
    return rows == 0 || rows > kMaxStripRows ? kMaxStripRows : rows;
}
#else
constexpr uint32_t MaxStripRows() { return kMaxStripRows; }
#endif

}  // namespace

#ifdef PNGF_TEST_HOOKS
void UseStripRows(uint32_t rows) { stripRows.store(rows, std::memory_order_relaxed); }
#endif

RowGeometry ComputeRowGeometry(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                               uint8_t interlaceMethod) {
    RowGeometry g{};
    g.bitsPerStoredPixel = StoredPixelBits(colorType, bitDepth);
    g.interlaced = interlaceMethod != 0;
    if (width >= kMaxWidth) return g;

    const uint64_t rowBytes = BytesFor(width, g.bitsPerStoredPixel);
    // The added byte is the filter type that precedes the pixels.
    const uint64_t rowBufferSize = (bitDepth == kDepthTwo ? 2 * rowBytes : rowBytes) + 1;  // widened in place on delivery
    if (rowBufferSize > kMaxSize) return g;  // also bounds rowBytes
    g.rowBytes = static_cast<uint32_t>(rowBytes);
    g.rowBufferSize = static_cast<uint32_t>(rowBufferSize);
    // Pixels smaller than a byte count as 1, so 4-bit pixels give 1 and 24-bit pixels give 3.
    g.pixelBytes = g.bitsPerStoredPixel / 8 ? g.bitsPerStoredPixel / 8 : 1;

    if (g.interlaced) {
        // A pass row is never wider than the image row, so these fit as well. A pass
        // without pixels stores nothing, not even filter bytes.
        uint64_t offset = 0;
        // Passes lie one after another, each row with its filter byte. For an 8x8 image of 8-bit
        // pixels, the first passes take 2, 2 and 3 bytes, so the offsets begin 0, 2, 4, 7.
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            const uint32_t columns = adam7::PassColumns(p, width), rows = adam7::PassRows(p, height);
            const bool empty = columns == 0 || rows == 0;
            g.passRowBytes[p] = empty ? 0 : static_cast<uint32_t>(BytesFor(columns, g.bitsPerStoredPixel));
            g.passRowCount[p] = empty ? 0 : rows;
            g.passDataOffset[p] = offset;
            if (!empty) offset += uint64_t{rows} * (uint64_t{g.passRowBytes[p]} + 1);
        }
    } else {
        g.passRowBytes[0] = g.rowBytes;
        g.passRowCount[0] = height;
    }
    g.fits = true;
    return g;
}

// With 100000 row bytes the stride is 100001, and 2 whole rows fit in 262144 bytes. A row larger
// than the strip budget, or a pass without rows, still gives 1.
uint32_t StripCapacity(uint32_t passRowBytes, uint32_t passRowCount) {
    const uint64_t stride = uint64_t{passRowBytes} + 1;
    uint64_t rows = kStripBytes / stride;
    if (rows > MaxStripRows()) rows = MaxStripRows();
    if (rows > passRowCount) rows = passRowCount;
    return rows ? static_cast<uint32_t>(rows) : 1;
}
