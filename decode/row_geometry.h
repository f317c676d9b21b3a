// Where the stored rows of the image and of each interlace pass lie in the
// decompressed data, and how many rows a strip of each holds.
#pragma once

#include <cstdint>

#include "decode/adam7.h"

// Rows of a pass fetched by one read and unfiltered together.
constexpr uint32_t kMaxStripRows = 16;
constexpr uint64_t kStripBytes = 256 * 1024;  // a strip of wide rows holds fewer of them

struct RowGeometry {
    bool fits;  // false: width of 2^31 or more, or a row or buffer size beyond 32 bits
    uint32_t bitsPerStoredPixel;
    uint32_t rowBytes;
    uint32_t rowBufferSize;  // the delivered row: 2-bit rows are widened in it
    uint32_t passRowBytes[adam7::kPassCount];
    uint32_t passRowCount[adam7::kPassCount];
    uint64_t passDataOffset[adam7::kPassCount];
    uint32_t pixelBytes;
    bool interlaced;
};

// Pure: the geometry of an image. A non-interlaced image is pass 0.
RowGeometry ComputeRowGeometry(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                               uint8_t interlaceMethod);

// Rows a strip of pass p holds: as many as fit the strip's bytes, at most the pass's.
uint32_t StripCapacity(uint32_t passRowBytes, uint32_t passRowCount);
#ifdef PNGF_TEST_HOOKS
// Tests and fuzzers only: strips of at most `rows` rows (1 to kMaxStripRows) for the
// sections set up from now on, so that short images cross strip ends too; 0: as
// shipped.
void UseStripRows(uint32_t rows);
#endif
