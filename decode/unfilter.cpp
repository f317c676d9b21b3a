/*
 * Reverses the PNG row filters Sub, Up, Average and Paeth in place, with sums wrapping modulo 256.
 * Where a byte is predicted from its left neighbour, the loop must run left to right, because that
 * neighbour has to be restored already. An empty previous row counts as zeros, as for the first
 * row of a pass.
 */
#include "decode/unfilter.h"

namespace rowbytes {

namespace {

// A previous row shorter than the row limits the work to the bytes it covers.
std::span<uint8_t> Covered(std::span<uint8_t> data, std::span<const uint8_t> prev) {
    // With 10 data bytes and 8 above, bytes 8 and 9 stay as stored.
    return prev.size() < data.size() ? data.first(prev.size()) : data;
}

}  // namespace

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
        // The first pixel has neither left nor up, so its bytes are already final.
        for (size_t x = pixelBytes; x < data.size(); ++x)
            data[x] = static_cast<uint8_t>(data[x] + (data[x - pixelBytes] >> 1));
        return;
    }
    data = Covered(data, prev);
    const size_t head = pixelBytes < data.size() ? pixelBytes : data.size();
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + (prev[x] >> 1));
    for (size_t x = head; x < data.size(); ++x) {
        // Left 200 and up 101 give 301, halved to 150; an 8-bit sum would wrap to 45 first.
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
    // Left and corner are zero here, so the Paeth choice is always up.
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + prev[x]);
    for (size_t x = head; x < data.size(); ++x) {
        const uint8_t pred = PaethPredictor(data[x - pixelBytes], prev[x], prev[x - pixelBytes]);
        data[x] = static_cast<uint8_t>(data[x] + pred);
    }
}

}  // namespace rowbytes
