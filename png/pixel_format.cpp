/*
 * Maps a PNG colour type and bit depth to the image kind, delivered bits per pixel, transparency
 * kind and pixel-bits property, by a switch that falls through to an unaccepted result.
 */
#include "png/pixel_format.h"

PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth) {
    const uint32_t d = bitDepth;
    switch (colorType) {
        case kColorGrey:
            if (d == 1) return {true, kImageKindBilevel, 1, kTransparencyNone, 1};
            if (d == 2 || d == 4 || d == 8 || d == 16) return {true, kImageKindGrey, d, kTransparencyNone, d};
            break;
        case kColorTruecolour:
            // The delivered size is 24 at both depths, while pixelBits follows the stored samples:
            // 3 * 8 = 24 or 3 * 16 = 48.
            if (d == 8 || d == 16) return {true, kImageKindColour, 24, kTransparencyNone, 3 * d};
            break;
        case kColorIndexed:
            if (d == 1 || d == 2 || d == 4 || d == 8) return {true, kImageKindIndexed, d, kTransparencyNone, d};
            break;
        case kColorGreyAlpha:
            // Only 16 bits has a pixelBits of its own; at 8 bits the property reports 0.
            if (d == 8) return {true, kImageKindGrey, 8, kTransparencyGreyAlpha, 0};
            if (d == 16) return {true, kImageKindGrey, 8, kTransparencyGreyAlpha, 16};
            break;
        case kColorTruecolourAlpha:
            if (d == 8 || d == 16) return {true, kImageKindColour, 24, kTransparencyColourAlpha, 4 * d};
            break;
        default:
            break;
    }
    return {false, 0, 0, 0, 0};
}
