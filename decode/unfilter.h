// PNG row filters reversed in place, as pure functions over byte spans. These are
// the scalar reference forms: a faster version must give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rowbytes {

// `prev` is the previous reconstructed row; an empty span stands for a first row,
// whose previous row counts as zero bytes whatever any buffer holds. A non-empty
// `prev` shorter than `data` limits the work to the bytes it covers.
void UnfilterSub(std::span<uint8_t> data, size_t pixelBytes);
void UnfilterUp(std::span<uint8_t> data, std::span<const uint8_t> prev);
void UnfilterAverage(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes);
void UnfilterPaeth(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes);

// The Paeth predictor chosen from the order of the three bytes, without absolute
// values; ties go to left, then up, then corner.
inline uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t corner) {
    if (left < up) {
        if (up < corner) return left;
        if (left >= corner) return up;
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

}  // namespace rowbytes
