// The scalar reference: the fallback where no vector kernel is, and what every
// vector kernel is tested against.
#include "decode/kernels/unfilter.h"

#include <utility>

namespace rowbytes {

namespace {

// A previous row shorter than the row limits the work to the bytes it covers.
std::span<uint8_t> Covered(std::span<uint8_t> data, std::span<const uint8_t> prev) {
    // Bytes past the end of prev stay as stored. An empty prev would leave nothing to do, so
    // Average and Paeth test for it before calling this.
    return prev.size() < data.size() ? data.first(prev.size()) : data;
}

}  // namespace

// With p = left + up - corner, picks the input nearest p, ties going to left, then up, then
// corner. If corner lies outside the other two, or equals one of them, the answer is the smaller
// or larger of left and up.
uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t corner) {
    if (left < up) {
        if (up < corner) return left;
        if (left >= corner) return up;
        // x is |p - left|, y is |p - up| and their difference is |p - corner|. For left 10, up 20,
        // corner 14: x = 6, y = 4, and 6 - 4 < 4 picks corner.
        unsigned x = up - corner, y = corner - left;  // left < corner <= up
        if (x < y) return (y - x < x) ? corner : left;
        return (x - y < y) ? corner : up;
    }
    if (left < corner) return up;
    if (up >= corner) return left;
    unsigned x = corner - up, y = left - corner;  // up < corner <= left
    if (x < y) return (y - x < x) ? corner : left;
    return (x - y < y) ? corner : up;
}

// Must run upwards in place: each step adds a byte already reconstructed. The first pixel has no
// left neighbour and stays as stored; sums wrap modulo 256.
void UnfilterSub(std::span<uint8_t> data, size_t pixelBytes) {
    for (size_t x = pixelBytes; x < data.size(); ++x) data[x] = static_cast<uint8_t>(data[x] + data[x - pixelBytes]);
}

void UnfilterUp(std::span<uint8_t> data, std::span<const uint8_t> prev) {
    if (prev.empty()) return;
    data = Covered(data, prev);
    for (size_t x = 0; x < data.size(); ++x) data[x] = static_cast<uint8_t>(data[x] + prev[x]);
}

void UnfilterAverage(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes) {
    if (prev.empty()) {
        for (size_t x = pixelBytes; x < data.size(); ++x)
            data[x] = static_cast<uint8_t>(data[x] + (data[x - pixelBytes] >> 1));
        return;
    }
    data = Covered(data, prev);
    // Clamped so that a row shorter than one pixel ends the first loop at its last byte.
    const size_t head = pixelBytes < data.size() ? pixelBytes : data.size();
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + (prev[x] >> 1));
    for (size_t x = head; x < data.size(); ++x) {
        // 255 + 255 = 510 halves to 255; cut to 8 bits first, it would give 127.
        const unsigned sum = unsigned{data[x - pixelBytes]} + prev[x];  // 9 bits before the halving
        data[x] = static_cast<uint8_t>(data[x] + (sum >> 1));
    }
}

void UnfilterPaeth(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes) {
    if (prev.empty()) {  // up and corner are zero: the predictor is left
        UnfilterSub(data, pixelBytes);
        return;
    }
    data = Covered(data, prev);
    const size_t head = pixelBytes < data.size() ? pixelBytes : data.size();
    // With left and corner zero the predictor is always up.
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + prev[x]);
    for (size_t x = head; x < data.size(); ++x) {
        // left is read from this row after reconstruction, up and corner from prev, which must
        // therefore be unfiltered already.
        const uint8_t pred = PaethPredictor(data[x - pixelBytes], prev[x], prev[x - pixelBytes]);
        data[x] = static_cast<uint8_t>(data[x] + pred);
    }
}

}  // namespace rowbytes

namespace kernels {

namespace {

// The reference with the pixel size fixed, in the table's shape.
template <size_t B>
void Sub(uint8_t* d, const uint8_t*, size_t n) {
    rowbytes::UnfilterSub({d, n}, B);
}
template <size_t B>
void Up(uint8_t* d, const uint8_t* up, size_t n) {
    rowbytes::UnfilterUp({d, n}, {up, n});
}
template <size_t B>
void Average(uint8_t* d, const uint8_t* up, size_t n) {
    rowbytes::UnfilterAverage({d, n}, {up, n}, B);
}
// Average receives a non-empty span whenever n > 0, so the first row needs its own entry: the
// empty span here selects the branch that takes the row above as zero.
template <size_t B>
void AverageFirstRow(uint8_t* d, const uint8_t*, size_t n) {
    rowbytes::UnfilterAverage({d, n}, {}, B);
}
template <size_t B>
void Paeth(uint8_t* d, const uint8_t* up, size_t n) {
    rowbytes::UnfilterPaeth({d, n}, {up, n}, B);
}

template <size_t... I>
void FillAll(Table& t, std::index_sequence<I...>) {
    ((t.unfilter[kSub][I] = Sub<I + 1>, t.unfilter[kUp][I] = Up<I + 1>, t.unfilter[kAverage][I] = Average<I + 1>,
      t.unfilter[kAverageFirstRow][I] = AverageFirstRow<I + 1>, t.unfilter[kPaeth][I] = Paeth<I + 1>),
     ...);
}

}  // namespace

// Overwrites these five filters' slots at every pixel size, so it has to run before the vector
// fills, which replace only some of them. The strip entries are not touched.
void FillUnfilterScalar(Table& t) { FillAll(t, std::make_index_sequence<kMaxPixelBytes>()); }

}  // namespace kernels
