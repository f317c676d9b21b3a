// IHDR colour types and what their bits mean for a stored pixel; shared by the
// header validation, the row geometry and row decoding so they cannot drift apart.
#pragma once

#include <cstdint>

constexpr uint8_t kColorGrey = 0;
constexpr uint8_t kColorTruecolour = 2;
constexpr uint8_t kColorIndexed = 3;
constexpr uint8_t kColorGreyAlpha = 4;
constexpr uint8_t kColorTruecolourAlpha = 6;

constexpr uint8_t kColorPaletteBit = 1;
constexpr uint8_t kColorAlphaBit = 4;
constexpr uint8_t kColorKindMask = 3;

// Sample depths whose rows change layout on delivery: 2 is widened to 4 bits, 16 cut to 8.
constexpr uint8_t kDepthTwo = 2;
constexpr uint8_t kDepthSixteen = 16;

// Every type whose low bits say truecolour has three colour samples, whatever its
// other bits; all others have one.
constexpr bool HasColourSamples(uint8_t colorType) { return (colorType & kColorKindMask) == kColorTruecolour; }
constexpr bool HasAlpha(uint8_t colorType) { return (colorType & kColorAlphaBit) != 0; }

constexpr uint32_t StoredPixelBits(uint8_t colorType, uint8_t bitDepth) {
    return uint32_t{bitDepth} * ((HasColourSamples(colorType) ? 3u : 1u) + (HasAlpha(colorType) ? 1u : 0u));
}
static_assert(StoredPixelBits(kColorTruecolourAlpha, 16) == 64 && StoredPixelBits(kColorGreyAlpha, 8) == 16);

// The sample depths PNG allows for each colour type; the filter accepts these pairs
// and no others (DescribePixelFormat), and pnghost names a refused pair by them.
constexpr bool DepthAllowed(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case kColorGrey: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case kColorIndexed: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case kColorTruecolour:
        case kColorGreyAlpha:
        case kColorTruecolourAlpha: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}
