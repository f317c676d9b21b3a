// Builds an 8-bit RGBA image from what a host receives from the filter: the bitmap
// header, palette and transparency entries, scanlines and alpha scanlines. Feed it
// the calls as they arrive (Add(event) from RecordingHost::onEvent, or the Put*
// methods) or replay recorded events afterwards; the result is the same.
//
// Rows that never arrive stay transparent black (0,0,0,0), so an early end shows.
// A palette index beyond the palette received is opaque black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/abi.h"

struct Event;

struct AssemblerOptions {
    // Bit depth of the file's IHDR when the host knows it, 0 when it does not. The
    // header alone cannot tell 2-bit from 4-bit grey or 8-bit from 16-bit samples,
    // which matching the transparent key needs. Unknown: keys are matched against
    // the delivered samples as if they were the file's.
    uint8_t fileBitDepth = 0;
    // Largest width x height accepted when the image is kept.
    uint64_t maxPixels = uint64_t(1) << 28;
    // Keep the whole image in pixels(); off, only onRow sees the rows.
    bool keepImage = true;
    // Each finished RGBA row (width x 4 bytes) as it is assembled, top to bottom;
    // Finish() hands over the rows that never arrived, transparent black.
    std::function<void(uint32_t y, const uint8_t* rgba)> onRow;
    // Where row y is to be made, for an owner that holds the rows itself (width x 4
    // bytes, rows asked for in order): the row is assembled there, never copied.
    // Unset, or a null answer: in a row buffer of the assembler's own.
    std::function<uint8_t*(uint32_t y)> rowPlace;
};

// How the delivered rows are laid out, from the bitmap header.
enum class RowLayout : uint8_t {
    None,
    Grey1,
    Grey4,  // 4-bit grey, also 2-bit grey widened (sample x 5)
    Grey8,  // 8-bit grey, also the high bytes of 16-bit grey
    Palette1,
    Palette4,  // 4-bit indices, also 2-bit ones widened
    Palette8,
    Rgb8,
};

// Row layout a header announces; None for one the filter never sends.
RowLayout LayoutOfHeader(const BitmapHeader& header);
// Bytes of one delivered row of this header, 0 for an unknown layout.
uint64_t DeliveredRowBytes(const BitmapHeader& header);

class ImageAssembler {
public:
    explicit ImageAssembler(AssemblerOptions options = {});

    // One recorded or live host call; calls that carry no image data are ignored.
    void Add(const Event& e);

    // A new palette (or transparency list) replaces the one before it, as a file
    // with two PLTE chunks reports both.
    void BeginPalette();
    void PutPaletteEntry(uint32_t r, uint32_t g, uint32_t b);
    void BeginTransparencyPalette();
    void PutTransparencyEntry(uint32_t t);  // 0 opaque .. 255 fully transparent

    // Starts a new image. False, with error() set, for an unknown layout or an image
    // over the pixel cap; rows are then refused.
    bool PutHeader(const BitmapHeader& header);
    // One delivered row; rowSize bytes are readable at row (alphaSize at alpha). A
    // row that is too short, has the wrong format code, comes before the header or
    // after the last row is refused and counted; a refused row inside the image
    // still takes its place, so the rows after it land where they belong.
    bool PutScanLine(const uint8_t* row, size_t rowSize);
    bool PutAlphaScanLine(const uint8_t* row, size_t rowSize, const uint8_t* alpha, size_t alphaSize,
                          uint32_t format);
    // Hands the rows that never arrived to onRow. Idempotent.
    void Finish();

    bool haveImage() const { return layout_ != RowLayout::None; }
    RowLayout layout() const { return layout_; }
    const BitmapHeader& header() const { return header_; }
    uint32_t width() const { return header_.width; }
    uint32_t height() const { return header_.height; }
    // width x height x 4 bytes, rows top to bottom (empty unless keepImage).
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Rows that took their place (refused ones inside the image included).
    uint32_t rowsPlaced() const { return nextRow_; }
    uint32_t rowsRefused() const { return rowsRefused_; }  // since construction, over every header
    uint64_t paletteSize() const { return paletteCount_; }
    // Why the header was refused, else the first refused row of this image.
    const std::string& error() const { return error_; }

private:
    bool PlaceRow(const uint8_t* row, size_t rowSize, const uint8_t* alpha, size_t alphaSize, bool hasAlpha,
                  uint32_t format);
    void Refuse(const char* why);
    void BuildLookup();
    // Where row y is made: in pixels(), the owner's place, or the assembler's own row.
    uint8_t* PlaceOf(uint32_t y);

    AssemblerOptions options_;
    BitmapHeader header_{};
    RowLayout layout_ = RowLayout::None;
    uint64_t rowBytes_ = 0;

    uint8_t palette_[256][3] = {};
    uint64_t paletteCount_ = 0;
    uint8_t transparency_[256] = {};
    uint64_t transparencyCount_ = 0;
    bool lookupStale_ = true;
    // RGBA of every sample value of a grey or palette row.
    uint8_t lookup_[256][4] = {};
    bool colourKeyActive_ = false;
    uint8_t colourKey_[3] = {};

    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> rowOut_;  // only when a row has nowhere else to go
    uint32_t nextRow_ = 0;
    uint32_t rowsRefused_ = 0;
    bool finished_ = false;
    std::string error_;
};

// The image that a recorded run of host calls describes.
ImageAssembler AssembleEvents(const std::vector<Event>& events, AssemblerOptions options = {});
