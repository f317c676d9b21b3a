// Constant gamma tables: row q - 1 (q = 1..40) maps a sample i to
// floor(M * (i / M)^(12 / q) + 0.5), M = 15 for 4-bit and 255 for 8-bit samples.
#pragma once

#include <cstdint>

constexpr int kGammaRowCount = 40;

extern const uint8_t gammaRows4[kGammaRowCount][16];
extern const uint8_t gammaRows8[kGammaRowCount][256];
