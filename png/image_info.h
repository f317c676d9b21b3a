// The image's IHDR facts: the colour type and bit depth pairs the filter accepts,
// what each puts into the BitmapHeader and the stream, and the two changes of the
// header's bits per pixel for the layouts rows are delivered in.
#pragma once

#include <cstdint>

#include "filter/instance.h"
#include "png/color_type.h"

struct PixelFormat {
    bool accepted;
    uint32_t imageKind;
    uint32_t bitsPerPixel;  // before 16 is lowered to 8
    uint32_t transparencyKind;
    uint32_t reportedPixelBits;  // the section's pixel-bits property, not the stored bits
};

// Unaccepted pairs come back with accepted false and every value 0.
PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth);

// Reads IHDR where hostIo stands (just after the signature), sets the image facts
// and fills the BitmapHeader as the open reports it. Returns the open's status.
uint16_t ReadImageHeader(StreamState* state);

// The BitmapHeader as the section reports it: 2-bit samples are delivered widened.
void WidenBitmapHeaderForSection(BitmapHeader* header);

// Whether interlaced assembly maps samples through the gamma tables: a gAMA chunk
// in the range the tables cover was read, and the samples are not palette indices.
inline bool GammaApplies(const StreamState* s) {
    return s->gammaFromChunk && (s->colorType & kColorPaletteBit) == 0;
}
