// The colour type and bit depth pairs the filter accepts, and what each puts into
// the BitmapHeader and the stream.
#pragma once

#include <cstdint>

#include "png/color_type.h"

constexpr uint32_t kImageKindBilevel = 4;
constexpr uint32_t kImageKindGrey = 2;
constexpr uint32_t kImageKindIndexed = 8;
constexpr uint32_t kImageKindColour = 16;

constexpr uint32_t kTransparencyNone = 0;
constexpr uint32_t kTransparencyGreyAlpha = 0x1020;
constexpr uint32_t kTransparencyColourAlpha = 0x1001;
constexpr uint32_t kTransparencyPalette = 4;
constexpr uint32_t kTransparencyKey = 8;

struct PixelFormat {
    bool accepted;
    uint32_t imageKind;
    uint32_t bitsPerPixel;  // before 16 is lowered to 8
    uint32_t transparencyKind;
    uint32_t pixelBits;
};

// Unaccepted pairs come back with accepted false and every value 0.
PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth);
