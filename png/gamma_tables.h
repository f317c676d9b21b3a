// Constant gamma tables: row q - 1 (q = 1..40) maps a sample i to
// floor(M * (i / M)^(12 / q) + 0.5), M = 15 for 4-bit and 255 for 8-bit samples.
#pragma once

#include <cstdint>

#include "filter/instance.h"

constexpr int kGammaRowCount = 40;

extern const uint8_t gammaRows4[kGammaRowCount][16];
extern const uint8_t gammaRows8[kGammaRowCount][256];

// For tests of row assembly: tables of the test's own, applied as gAMA at file offset
// `chunkOffset` (nonzero) leaves the library's.
inline void AdoptGammaTables(StreamState* s, uint32_t chunkOffset, const uint8_t* table4, const uint8_t* table8) {
    s->gammaFromChunk = true;
    s->gammaChunkOffset = chunkOffset;
    s->gammaTable4 = table4;
    s->gammaTable8 = table8;
}
