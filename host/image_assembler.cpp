/*
 * Turns the host calls of a filter run into rows of RGBA, four bytes a pixel. A header fixes the
 * row layout and resets the per-image state; palette and transparency calls only store bytes and
 * mark the lookup table stale. Plain and alpha scanlines meet in PlaceRow, which finds the memory
 * for the next row, checks the input, rebuilds a stale table, expands the samples and calls onRow.
 * Rows need an accepted header first, while palette data may come on either side of it, since a
 * new header leaves them in place. Finish closes the image, after which rows are refused until the
 * next header.
 */
#include "host/image_assembler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "host/recording_host.h"

namespace {

// Sample values are never negative, so comparing them with this matches nothing.
constexpr int kNoKey = -1;

// Bits of a whole pixel, so Rgb8 counts all three samples. The 0 for None makes DeliveredRowBytes
// 0 too.
unsigned SampleBits(RowLayout layout) {
    switch (layout) {
        case RowLayout::Grey1:
        case RowLayout::Palette1:
            return 1;
        case RowLayout::Grey4:
        case RowLayout::Palette4:
            return 4;
        case RowLayout::Grey8:
        case RowLayout::Palette8:
            return 8;
        case RowLayout::Rgb8:
            return 24;
        case RowLayout::None:
            break;
    }
    return 0;
}

bool IsGrey(RowLayout l) { return l == RowLayout::Grey1 || l == RowLayout::Grey4 || l == RowLayout::Grey8; }

// The delivered sample value that the header's grey key makes transparent. The key
// is a file sample; 2-bit samples arrive multiplied by 5, and the high bytes of
// 16-bit samples cannot be matched against a 16-bit key at all.
int DeliveredGreyKey(RowLayout layout, uint8_t fileDepth, uint32_t key) {
    switch (layout) {
        case RowLayout::Grey1:
            // Depth 0 means the host does not know it; the key is then taken as a delivered
            // sample. A key too large for the layout matches nothing.
            if (fileDepth == 0 || fileDepth == 1) return key <= 1 ? int(key) : kNoKey;
            return kNoKey;
        case RowLayout::Grey4:
            // Key 2 of a 2-bit file becomes 10, the value its samples arrive with.
            if (fileDepth == 2) return key <= 3 ? int(key * 5) : kNoKey;
            if (fileDepth == 0 || fileDepth == 4) return key <= 15 ? int(key) : kNoKey;
            return kNoKey;
        case RowLayout::Grey8:
            if (fileDepth == 0 || fileDepth == 8) return key <= 255 ? int(key) : kNoKey;
            return kNoKey;
        default:
            return kNoKey;
    }
}

// The leftmost pixel sits in the highest bits. With 1 bit, pixel 10 is in byte 1, shifted right by
// 5; with 4 bits, pixel 3 is the low half of byte 1.
uint8_t Sample(const uint8_t* row, uint32_t k, unsigned bits) {
    switch (bits) {
        case 1:
            return (row[k >> 3] >> (7 - (k & 7))) & 1;
        case 4:
            return (k & 1) ? (row[k >> 1] & 0x0F) : (row[k >> 1] >> 4);
        default:
            return row[k];
    }
}

// Grey and palette rows: every sample value through the lookup.
void ExpandLookupRow(const uint8_t* row, uint32_t width, unsigned bits, const uint8_t (*lookup)[4], uint8_t* out) {
    // A sample is at most 255, so it stays inside a 256-entry table. The size_t cast keeps the
    // offset from wrapping at 32 bits for very wide rows.
    for (uint32_t k = 0; k < width; ++k) std::memcpy(out + 4 * size_t(k), lookup[Sample(row, k, bits)], 4);
}

// A null key leaves every pixel opaque; otherwise all three bytes must match for alpha 0.
void ExpandRgbRow(const uint8_t* row, uint32_t width, const uint8_t* key, uint8_t* out) {
    for (uint32_t k = 0; k < width; ++k) {
        const uint8_t* s = row + 3 * size_t(k);
        uint8_t* d = out + 4 * size_t(k);
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = (key && s[0] == key[0] && s[1] == key[1] && s[2] == key[2]) ? 0 : 255;
    }
}

// Touches only the fourth byte of each pixel, so it has to run after the expansion, which writes
// an alpha of its own.
void ApplyAlphaRow(const uint8_t* alpha, uint32_t width, uint8_t* out) {
    for (uint32_t k = 0; k < width; ++k) out[4 * size_t(k) + 3] = alpha[k];
}

// Clamps instead of cutting off high bits: 300 gives 255, not 44.
uint8_t Byte(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }

}  // namespace

RowLayout LayoutOfHeader(const BitmapHeader& h) {
    switch (h.imageKind) {
        case 2:
        case 4:
            if (h.bitsPerPixel == 1) return RowLayout::Grey1;
            if (h.bitsPerPixel == 4) return RowLayout::Grey4;
            if (h.bitsPerPixel == 8) return RowLayout::Grey8;
            break;
        case 8:
            if (h.bitsPerPixel == 1) return RowLayout::Palette1;
            if (h.bitsPerPixel == 4) return RowLayout::Palette4;
            if (h.bitsPerPixel == 8) return RowLayout::Palette8;
            break;
        case 16:
            if (h.bitsPerPixel == 24) return RowLayout::Rgb8;
            break;
        default:
            break;
    }
    return RowLayout::None;
}

uint64_t DeliveredRowBytes(const BitmapHeader& h) {
    unsigned bits = SampleBits(LayoutOfHeader(h));
    // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    return (uint64_t(h.width) * bits + 7) / 8;  // u32 x 24 cannot overflow 64 bits
}

ImageAssembler::ImageAssembler(AssemblerOptions options) : options_(std::move(options)) {}

void ImageAssembler::Add(const Event& e) {
    switch (e.rtn) {
        case Rtn::PutBitmapHeader:
            PutHeader(e.header);
            break;
        case Rtn::BeginPalette:
            BeginPalette();
            break;
        case Rtn::PutPaletteEntry:
            PutPaletteEntry(e.a[0], e.a[1], e.a[2]);
            break;
        case Rtn::BeginTransparencyPalette:
            BeginTransparencyPalette();
            break;
        case Rtn::PutTransparencyEntry:
            PutTransparencyEntry(e.a[0]);
            break;
        case Rtn::PutScanLine:
            // The result is dropped here; a refusal still shows in rowsRefused() and error().
            PutScanLine(e.row.data(), e.row.size());
            break;
        case Rtn::PutAlphaScanLine:
            PutAlphaScanLine(e.row.data(), e.row.size(), e.alpha.data(), e.alpha.size(), e.a[0]);
            break;
        default:
            break;
    }
}

void ImageAssembler::BeginPalette() {
    // The old colours stay in the array, but BuildLookup reads only entries below the count.
    paletteCount_ = 0;
    lookupStale_ = true;
}

void ImageAssembler::PutPaletteEntry(uint32_t r, uint32_t g, uint32_t b) {
    // Indices stop at 255, so later entries can never be looked up.
    if (paletteCount_ < 256) {
        palette_[paletteCount_][0] = Byte(r);
        palette_[paletteCount_][1] = Byte(g);
        palette_[paletteCount_][2] = Byte(b);
    }
    // Counts past 256 so that paletteSize() tells how many entries came; BuildLookup clamps it.
    ++paletteCount_;
    lookupStale_ = true;
}

void ImageAssembler::BeginTransparencyPalette() {
    // With a count of 0 every palette colour is opaque until new entries arrive.
    transparencyCount_ = 0;
    lookupStale_ = true;
}

void ImageAssembler::PutTransparencyEntry(uint32_t t) {
    if (transparencyCount_ < 256) transparency_[transparencyCount_] = Byte(t);
    ++transparencyCount_;
    lookupStale_ = true;
}

void ImageAssembler::Refuse(const char* why) {
    ++rowsRefused_;
    // Keeps the first reason; later refusals only raise the count.
    if (error_.empty()) error_ = why;
}

bool ImageAssembler::PutHeader(const BitmapHeader& h) {
    // Stored before any check, so width() and height() also describe a refused header; haveImage()
    // tells the two apart.
    header_ = h;
    // Stays None until every check has passed, so each early return below leaves rows refused.
    layout_ = RowLayout::None;
    pixels_.clear();
    pixels_.shrink_to_fit();
    // Must be emptied: PlaceOf sizes this buffer only when it is empty, and one left from a
    // narrower image would be overrun.
    rowOut_.clear();
    nextRow_ = 0;
    finished_ = false;
    error_.clear();
    // The transparent key and the layout come from the header, so the table depends on it as well
    // as on the palette.
    lookupStale_ = true;

    RowLayout layout = LayoutOfHeader(h);
    if (layout == RowLayout::None) {
        error_ = "unknown row layout: imageKind " + std::to_string(h.imageKind) + ", bitsPerPixel " +
                 std::to_string(h.bitsPerPixel);
        return false;
    }
    // A row is width pixels whether or not the image is kept.
    const uint64_t pixelCount = uint64_t(h.width) * h.height;  // u32 x u32 fits in 64 bits
    // With the default cap of 268435456, a 20000 x 20000 image is refused when kept but passes
    // when only its rows are handed on, as then 20000 is compared.
    const uint64_t cap = options_.keepImage ? pixelCount : h.width;
    if (cap > options_.maxPixels || uint64_t(h.width) > std::numeric_limits<size_t>::max() / 4 ||
        (options_.keepImage && pixelCount > std::numeric_limits<size_t>::max() / 4)) {
        error_ = "image of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                 " pixels is over the cap of " + std::to_string(options_.maxPixels);
        return false;
    }
    // The row buffer comes with the first row: a header that claims rows of
    // gigabytes over a few bytes of data costs nothing.
    try {
        // The zero fill is what makes rows that never arrive transparent black.
        if (options_.keepImage) pixels_.assign(size_t(pixelCount) * 4, 0);
    } catch (const std::bad_alloc&) {
        pixels_.clear();
        error_ = "no memory for the image";
        return false;
    }
    layout_ = layout;
    rowBytes_ = DeliveredRowBytes(h);
    return true;
}

void ImageAssembler::BuildLookup() {
    lookupStale_ = false;
    // Cleared first so that a key from an earlier header cannot linger.
    colourKeyActive_ = false;
    const bool keyed = header_.transparencyKind == kTransparencyKey;
    if (layout_ == RowLayout::Rgb8) {
        if (keyed && (options_.fileBitDepth == 0 || options_.fileBitDepth == 8)) {
            colourKeyActive_ = true;
            // The lowest byte belongs to the first sample: 0x030201 matches pixel bytes 1, 2, 3.
            colourKey_[0] = uint8_t(header_.transparentValue);
            colourKey_[1] = uint8_t(header_.transparentValue >> 8);
            colourKey_[2] = uint8_t(header_.transparentValue >> 16);
        }
        return;
    }
    if (IsGrey(layout_)) {
        const unsigned bits = SampleBits(layout_);
        const uint32_t maxValue = (1u << bits) - 1;
        const int key = keyed ? DeliveredGreyKey(layout_, options_.fileBitDepth, header_.transparentValue) : kNoKey;
        for (uint32_t v = 0; v <= maxValue; ++v) {
            // 255 divides evenly by 1, 15 and 255, so the full range is reached exactly: 4-bit
            // sample 10 becomes 10 x 17 = 170.
            uint8_t s = uint8_t(v * (255 / maxValue));
            lookup_[v][0] = lookup_[v][1] = lookup_[v][2] = s;
            lookup_[v][3] = int(v) == key ? 0 : 255;
        }
        return;
    }
    const uint64_t entries = std::min<uint64_t>(paletteCount_, 256);
    for (uint64_t i = 0; i < 256; ++i) {
        if (i < entries) {
            std::memcpy(lookup_[i], palette_[i], 3);
            // Transparency runs opposite to alpha: entry 55 gives alpha 200. Colours beyond the
            // transparency list are opaque.
            lookup_[i][3] = i < transparencyCount_ ? uint8_t(255 - transparency_[i]) : 255;
        } else {
            lookup_[i][0] = lookup_[i][1] = lookup_[i][2] = 0;
            lookup_[i][3] = 255;
        }
    }
}

bool ImageAssembler::PutScanLine(const uint8_t* row, size_t rowSize) {
    return PlaceRow(row, rowSize, nullptr, 0, false, 0);
}

bool ImageAssembler::PutAlphaScanLine(const uint8_t* row, size_t rowSize, const uint8_t* alpha, size_t alphaSize,
                                      uint32_t format) {
    // The explicit true lets PlaceRow refuse a null alpha pointer rather than take the row for a
    // plain one.
    return PlaceRow(row, rowSize, alpha, alphaSize, true, format);
}

uint8_t* ImageAssembler::PlaceOf(uint32_t y) {
    const size_t bytes = size_t(header_.width) * 4;
    // A kept image takes precedence over rowPlace, which is then never asked.
    if (options_.keepImage) return pixels_.data() + size_t(y) * bytes;
    if (options_.rowPlace)
        if (uint8_t* place = options_.rowPlace(y)) return place;
    if (rowOut_.empty()) {
        try {
            rowOut_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // The same buffer serves row after row, so onRow must copy what it wants to keep.
    return rowOut_.data();
}

bool ImageAssembler::PlaceRow(const uint8_t* row, size_t rowSize, const uint8_t* alpha, size_t alphaSize,
                              bool hasAlpha, uint32_t format) {
    if (layout_ == RowLayout::None) {
        Refuse("a row without an accepted header");
        return false;
    }
    if (finished_ || nextRow_ >= header_.height) {
        Refuse("a row after the last row");
        return false;
    }
    const uint32_t width = header_.width;
    const uint32_t y = nextRow_;
    uint8_t* out = PlaceOf(y);
    if (!out) {
        Refuse("no memory for a row");
        return false;
    }
    // From here the row owns its number even if refused below: when row 3 is bad, the next one
    // still lands at 4. The refusals above leave the number unused.
    ++nextRow_;

    bool ok = true;
    // Only a short row is refused; bytes beyond rowBytes_ are ignored.
    if (row == nullptr || rowSize < rowBytes_) {
        Refuse("a row shorter than the header's layout");
        ok = false;
    } else if (hasAlpha) {
        const bool formatFits = (format == kAlphaFormatGrey && layout_ == RowLayout::Grey8) ||
                                (format == kAlphaFormatRgb && layout_ == RowLayout::Rgb8);
        if (!formatFits) {
            Refuse("an alpha row whose format code does not fit the header");
            ok = false;
        } else if (alpha == nullptr || alphaSize < width) {
            Refuse("an alpha row shorter than the width");
            ok = false;
        }
    }
    if (ok) {
        // Built once at the first row after a change, not per palette entry. A palette that
        // arrives between rows affects only the rows after it.
        if (lookupStale_) BuildLookup();
        if (layout_ == RowLayout::Rgb8) {
            // An alpha row replaces the key: the filter sends one or the other.
            ExpandRgbRow(row, width, colourKeyActive_ && !hasAlpha ? colourKey_ : nullptr, out);
        } else {
            ExpandLookupRow(row, width, SampleBits(layout_), lookup_, out);
        }
        if (hasAlpha) ApplyAlphaRow(alpha, width, out);
    } else {
        // The memory may hold the previous row or whatever the owner left there, so it has to be
        // cleared.
        std::memset(out, 0, size_t(width) * 4);  // a refused row shows as transparent black
    }
    if (options_.onRow) options_.onRow(y, out);
    return ok;
}

void ImageAssembler::Finish() {
    if (finished_) return;
    finished_ = true;
    if (layout_ == RowLayout::None || !options_.onRow) return;
    // nextRow_ is not advanced, so rowsPlaced() still tells how many rows came. With height 10 and
    // 7 placed, rows 7 to 9 are handed over.
    for (uint32_t y = nextRow_; y < header_.height; ++y) {
        uint8_t* out = PlaceOf(y);
        if (!out) return;
        std::memset(out, 0, size_t(header_.width) * 4);
        options_.onRow(y, out);
    }
}

// Replays in recorded order. If the events hold several headers, the result is the image of the
// last one, and only that one is finished.
ImageAssembler AssembleEvents(const std::vector<Event>& events, AssemblerOptions options) {
    ImageAssembler a(std::move(options));
    for (const Event& e : events) a.Add(e);
    a.Finish();
    return a;
}
