/*
 * Checks a PNG's image data while the decode inflates it, and gathers what is wrong as Damage
 * entries. The constructor judges the two zlib header bytes and sets up a RowWalk; Inflated then
 * moves a frontier through the decompressed bytes and has CheckRows test the filter byte that
 * opens each stored row. Ended keeps how the stream closed, and Finish, called last, turns that
 * into findings and appends both lists to the caller's. A bad header turns off the row checks and
 * the findings on how the stream ended.
 */
#include "tools/image_data_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/adam7.h"
#include "png/color_type.h"

namespace {

constexpr uint8_t kMaxFilterType = 4;
constexpr uint64_t kNamedRows = 8;  // rows with a bad filter type told one by one; the rest counted
constexpr uint64_t kBeyondRows = uint64_t{16} << 20;  // image data inflated past what the rows need
constexpr uint8_t kDeflate = 8, kMaxWindowBits = 7, kPresetDictionary = 0x20;
constexpr uint64_t kSaturated = UINT64_MAX;

// Tests a against the room left under the maximum before adding, as the sum itself would wrap to a
// small number.
uint64_t SaturatedAdd(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
uint64_t SaturatedMul(uint64_t a, uint64_t b) { return b != 0 && a > kSaturated / b ? kSaturated : a * b; }

std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// zlib's own words for a header it refuses; the header was judged from its bytes.
bool IsHeaderMessage(const char* m) {
    return m && (std::strcmp(m, "incorrect header check") == 0 || std::strcmp(m, "unknown compression method") == 0 ||
                 std::strcmp(m, "invalid window size") == 0);
}

}  // namespace

// The stored rows in the order the decompressed data holds them, one at a time.
class ImageDataCheck::RowWalk {
public:
    // pass_ is a zero-based Adam7 pass, or -1 for an image without interlace; Enter settles on the
    // first row, or on done when there is none.
    explicit RowWalk(const ImageLayout& l) : l_(l), bits_(StoredPixelBits(l.colorType, l.bitDepth)) {
        pass_ = l.interlace ? 0 : -1;
        Enter();
    }
    bool done() const { return done_; }
    uint64_t start() const { return start_; }
    int32_t pass() const { return pass_ + 1; }  // 0: not interlaced
    uint64_t row() const { return row_; }
    void Next() {
        // The 1 is the filter byte in front of each row: an RGB row of 10 pixels at 8 bits takes
        // 30 + 1, so starts run 0, 31, 62.
        start_ += rowBytes_ + 1;
        if (++row_ < rows_) return;
        if (pass_ < 0 || ++pass_ >= static_cast<int32_t>(adam7::kPassCount)) {
            done_ = true;
            return;
        }
        Enter();
    }
    // Where the stored rows of this layout end, saturated.
    static uint64_t End(const ImageLayout& l) {
        const uint64_t bits = StoredPixelBits(l.colorType, l.bitDepth);
        if (!l.interlace) return SaturatedMul(l.height, SaturatedAdd((uint64_t{l.width} * bits + 7) / 8, 1));
        uint64_t end = 0;
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            const uint64_t columns = adam7::PassColumns(p, l.width), rows = adam7::PassRows(p, l.height);
            // A pass without pixels stores no rows and so no filter bytes. Enter skips the same
            // passes, and the two must agree for rowsEnd_ to match the walk.
            if (columns && rows) end = SaturatedAdd(end, SaturatedMul(rows, (columns * bits + 7) / 8 + 1));
        }
        return end;
    }

private:
    // The first pass from pass_ on that has pixels.
    void Enter() {
        for (;;) {
            uint64_t columns = l_.width;
            rows_ = l_.height;
            if (pass_ >= 0) {
                columns = adam7::PassColumns(static_cast<uint32_t>(pass_), l_.width);
                rows_ = adam7::PassRows(static_cast<uint32_t>(pass_), l_.height);
            }
            row_ = 0;
            rowBytes_ = (columns * bits_ + 7) / 8;
            if (bits_ != 0 && columns != 0 && rows_ != 0) return;
            if (pass_ < 0 || ++pass_ >= static_cast<int32_t>(adam7::kPassCount)) {
                done_ = true;
                return;
            }
        }
    }

    ImageLayout l_;
    uint32_t bits_;
    int32_t pass_;
    uint64_t rows_ = 0, row_ = 0, rowBytes_ = 0, start_ = 0;
    bool done_ = false;
};

// The file and parts are not copied: both must outlive this object, and every part must lie inside
// the file, since JoinedBytes indexes without a check.
ImageDataCheck::ImageDataCheck(const ImageLayout* layout, std::span<const uint8_t> file,
                               const std::vector<ImageDataPart>& parts)
    : file_(file), parts_(parts), rowsEnd_(layout ? RowWalk::End(*layout) : 0) {
    if (layout) rows_.emplace_back(*layout);
    // Called from the body because HeaderFine may add to inData_, which is declared after
    // headerFine_ and would not be constructed yet in that member's initializer.
    headerFine_ = HeaderFine();
}

// Defined here, where RowWalk is complete, because destroying rows_ needs the full type.
ImageDataCheck::~ImageDataCheck() = default;

bool ImageDataCheck::JoinedBytes(uint64_t at, uint8_t* out, size_t n) const {
    for (const ImageDataPart& p : parts_) {
        while (n > 0 && at < p.length) {
            *out++ = file_[p.offset + at++];
            --n;
        }
        if (n == 0) return true;
        // Makes the offset relative to the next part. With parts of 5 and 9 bytes, at = 7 becomes
        // 2 in the second; a read cut off at a part's end goes on at 0.
        at -= std::min<uint64_t>(at, p.length);
    }
    return n == 0;
}

// The two bytes of the zlib header, judged as they stand in the IDAT chunks.
bool ImageDataCheck::HeaderFine() {
    uint8_t h[2];
    if (!JoinedBytes(0, h, 2)) return false;  // told at the end, if the data are read
    const uint8_t cmf = h[0], flg = h[1];
    std::string why;
    // The first mismatch wins, so one header gives one finding. 78 9c passes: method 8, window
    // 2^(7 + 8), and 0x789c = 30876 = 31 * 996.
    if ((cmf & 0x0F) != kDeflate)
        why = "compression method " + std::to_string(cmf & 0x0F) + ", not 8 (deflate)";
    else if ((cmf >> 4) > kMaxWindowBits)
        why = "a window of 2^" + std::to_string((cmf >> 4) + 8) + " bytes, over 32 KiB";
    else if ((cmf * 256u + flg) % 31 != 0)
        why = "its check bits do not match";
    else if (flg & kPresetDictionary)
        why = "it asks for a preset dictionary, which PNG does not allow";
    if (why.empty()) return true;
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02x %02x", cmf, flg);
    Add(&inData_, "zlib-header", std::string("image data: the zlib header (") + bytes + ") is damaged: " + why);
    return false;
}

void ImageDataCheck::Add(std::vector<Damage>* to, const char* kind, std::string text, int32_t pass, int64_t row) {
    to->push_back({kind, "IDAT", -1, pass, row, std::move(text)});
}

void ImageDataCheck::Inflated(uint64_t at, const uint8_t* bytes, uint64_t n) {
    read_ = true;
    // Ranges may repeat, so only bytes past the frontier count: with the frontier at 100, 50 bytes
    // from 80 skip 20 and move it to 130. A range that starts beyond the frontier is ignored, as
    // it would leave a gap.
    if (stopped_ || !headerFine_ || at + n <= frontier_ || at > frontier_) return;
    const uint64_t skip = frontier_ - at;
    CheckRows(bytes + skip, frontier_, n - skip);
    frontier_ = at + n;
    // Data far past the last row are looked at no further, so that a small file
    // cannot make the decode's inflate go on without end.
    if (!rows_.empty() && rows_.front().done() && frontier_ > SaturatedAdd(rowsEnd_, kBeyondRows)) {
        Add(&inData_, "extra-data",
            "image data: more than " + std::to_string(kBeyondRows >> 20) + " MiB beyond what the rows need; not read further");
        stopped_ = true;
    }
}

// The filter type of every stored row whose first byte is in [at, at + n).
void ImageDataCheck::CheckRows(const uint8_t* part, uint64_t at, uint64_t n) {
    if (rows_.empty()) return;
    RowWalk& w = rows_.front();
    while (!w.done() && w.start() < at + n) {
        // The index cannot go below zero: at is the frontier, and rows starting before it were
        // passed in earlier calls.
        const uint8_t type = part[w.start() - at];
        // The count goes up for each bad row, named or not, since Finish tells the remainder: 10
        // bad rows give 8 findings and "2 more".
        if (type > kMaxFilterType && ++badRows_ <= kNamedRows) {
            std::string where = w.pass() ? "pass " + std::to_string(w.pass()) + " row " : "row ";
            Add(&inData_, "filter-type", where + std::to_string(w.row()) + ": filter type " + std::to_string(type) +
                                             ", not 0 to 4",
                w.pass(), static_cast<int64_t>(w.row()));
        }
        w.Next();
    }
}

void ImageDataCheck::Ended(const InflateEndNote& end) {
    read_ = true;
    if (ended_) return;
    ended_ = true;
    end_ = end;
}

uint64_t ImageDataCheck::FinishAt() {
    if (stopped_ || ended_ || !headerFine_ || rows_.empty()) return 0;
    // One byte past the limit in Inflated, whose test is "greater than": reaching just the limit
    // would not set stopped_.
    return SaturatedAdd(SaturatedAdd(rowsEnd_, kBeyondRows), 1);
}

void ImageDataCheck::Finish(std::vector<Damage>* inData, std::vector<Damage>* atEnd) {
    if (!read_) return;  // the decode read no image data: nothing is known of them
    if (headerFine_ && !stopped_ && ended_) {
        const uint64_t at = end_.at;
        if (end_.how == InflateEnd::Corrupt && end_.message && std::strcmp(end_.message, "incorrect data check") == 0) {
            uint8_t stored[4];
            // The stored checksum is taken from the last four compressed bytes used, high byte
            // first; JoinedBytes is needed because they may straddle two IDAT chunks.
            if (end_.compressedUsed >= 4 && JoinedBytes(end_.compressedUsed - 4, stored, 4)) {
                const uint32_t v = uint32_t{stored[0]} << 24 | uint32_t{stored[1]} << 16 | uint32_t{stored[2]} << 8 |
                                   stored[3];
                Add(&atEnd_, "adler32",
                    "image data: the Adler-32 checksum is " + Hex32(v) + ", the data gives " + Hex32(end_.checksum));
            }
        } else if (end_.how == InflateEnd::Corrupt && !IsHeaderMessage(end_.message)) {
            Add(&inData_, "deflate-data", "image data: the deflate data is damaged after " + std::to_string(at) +
                                              " decompressed bytes (" +
                                              (end_.message ? end_.message : "no preset dictionary can be had") + ")");
        } else if (end_.how == InflateEnd::Truncated && end_.afterDeflate) {
            Add(&atEnd_, "adler32", "image data: the Adler-32 checksum after the deflate stream is missing");
        } else if (end_.how == InflateEnd::Truncated) {
            Add(&atEnd_, "zlib-truncated", "image data: the compressed data ends before the deflate stream does, after " +
                                               std::to_string(at) + " decompressed bytes");
        }
    }
    // HeaderFine adds no finding for a header of under two bytes, so it is told here; with no
    // image bytes at all, nothing is said.
    uint8_t h[2];
    const bool anyData = std::any_of(parts_.begin(), parts_.end(), [](const ImageDataPart& p) { return p.length; });
    if (anyData && !JoinedBytes(0, h, 2))
        Add(&atEnd_, "zlib-header", "image data: it ends inside the zlib header");
    if (badRows_ > kNamedRows)
        Add(&atEnd_, "filter-type", "and " + std::to_string(badRows_ - kNamedRows) + " more rows with a filter type over 4");
    inData->insert(inData->end(), inData_.begin(), inData_.end());
    atEnd->insert(atEnd->end(), atEnd_.begin(), atEnd_.end());
}
