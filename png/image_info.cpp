/*
 * Turns the IHDR chunk into the image facts the filter works from. ReadImageHeader reads the chunk
 * into the scratch buffer, copies its fields into the stream state and has DescribePixelFormat
 * translate colour type and bit depth into BitmapHeader values. The stream state keeps the depth
 * as stored, while the header moves towards the depth as delivered. The section start later
 * applies WidenBitmapHeaderForSection to that same header.
 */
#include "png/image_info.h"

#include <cstring>

#include "png/byte_order.h"
#include "png/chunk_io.h"
#include "png/chunk_types.h"

namespace {
constexpr uint32_t kIhdrDataSize = 13;
constexpr uint32_t kIhdrReadSize = kIhdrDataSize + kChunkCrcSize;
constexpr uint8_t kMaxInterlaceMethod = 1;
constexpr uint32_t kWideDepth = 16;
constexpr uint32_t kLoweredDepth = 8;  // samples are delivered 8-bit at most
constexpr uint32_t kNarrowDepth = 2;
constexpr uint32_t kWidenedDepth = 4;  // 2-bit samples are delivered as 4-bit ones
}  // namespace

PixelFormat DescribePixelFormat(uint8_t colorType, uint8_t bitDepth) {
    const uint32_t d = bitDepth;
    switch (colorType) {
        case kColorGrey:
            if (d == 1) return {true, kImageKindBilevel, 1, kTransparencyNone, 1};
            if (d == 2 || d == 4 || d == 8 || d == 16) return {true, kImageKindGrey, d, kTransparencyNone, d};
            break;
        case kColorTruecolour:
            if (d == 8 || d == 16) return {true, kImageKindColour, 24, kTransparencyNone, 3 * d};
            break;
        case kColorIndexed:
            if (d == 1 || d == 2 || d == 4 || d == 8) return {true, kImageKindIndexed, d, kTransparencyNone, d};
            break;
        case kColorGreyAlpha:
            // Only 16 bits has a pixel-bits property of its own; at 8 bits the property reports 0.
            if (d == 8) return {true, kImageKindGrey, 8, kTransparencyGreyAlpha, 0};
            if (d == 16) return {true, kImageKindGrey, 8, kTransparencyGreyAlpha, 16};
            break;
        case kColorTruecolourAlpha:
            // Alpha is not counted in bitsPerPixel, and samples go out 8-bit, so 16-bit samples
            // give 24 there but 4 * 16 = 64 reported pixel bits.
            if (d == 8 || d == 16) return {true, kImageKindColour, 24, kTransparencyColourAlpha, 4 * d};
            break;
        default:
            break;
    }
    return {false, 0, 0, 0, 0};
}

uint16_t ReadImageHeader(StreamState* s) {
    const int32_t headerStatus = ReadChunkHeader(s);
    if (s->chunkType != kChunkIHDR || s->chunkLength != kIhdrDataSize || headerStatus != kIoOk)
        return kStatusBadStream;

    // The CRC comes along unexamined; a short read leaves zeros, never old heap bytes.
    // A failure before every byte came is told, the CRC's included: the section's walk
    // starts where the open leaves the stream.
    if (ReadIntoScratch(s, kIhdrReadSize).Fault() != kIoOk) return kStatusBadStream;
    const uint8_t* ihdr = s->scratch;

    BitmapHeader* h = &s->bitmapHeader;
    // Clearing first leaves zero in whatever is not set below, such as the resolution until a pHYs
    // chunk supplies it.
    std::memset(h, 0, sizeof(BitmapHeader));
    h->headerSize = sizeof(BitmapHeader);

    s->width = LoadBe32(ihdr);
    s->height = LoadBe32(ihdr + 4);
    s->bitDepth = ihdr[8];
    s->colorType = ihdr[9];
    s->compressionMethod = ihdr[10];
    // Returns before the sizes reach the header, so headerSize is all that is set there, and this
    // status wins over the checks below.
    if (s->compressionMethod != 0) return kStatusBadCompression;
    s->filterMethod = ihdr[11];
    s->interlaceMethod = ihdr[12];

    // From here on a fault only sets the status and the header is still filled: a zero width gives
    // kStatusBadStream with the height in place.
    uint16_t result = kStatusOk;
    if (s->width == 0 || s->height == 0) result = kStatusBadStream;
    if (s->interlaceMethod > kMaxInterlaceMethod) result = kStatusBadStream;

    h->width = s->width;
    h->height = s->height;
    h->width2 = s->width;
    h->fixedOne1 = 1;
    h->fixedOne2 = 1;

    const PixelFormat format = DescribePixelFormat(s->colorType, s->bitDepth);
    if (format.accepted) {
        h->imageKind = format.imageKind;
        h->bitsPerPixel = format.bitsPerPixel;
        h->transparencyKind = format.transparencyKind;
        s->reportedPixelBits = format.reportedPixelBits;
    } else {
        result = kStatusBadStream;
    }
    // 16-bit grey is the one format that arrives with 16; bitDepth and reportedPixelBits keep
    // their 16.
    if (h->bitsPerPixel == kWideDepth) h->bitsPerPixel = kLoweredDepth;
    return result;
}

// A repeat call finds 4 and changes nothing, so a second section can run it on the same header.
void WidenBitmapHeaderForSection(BitmapHeader* h) {
    if (h->bitsPerPixel == kNarrowDepth) h->bitsPerPixel = kWidenedDepth;
}
