#include "decode/unfilter.h"

namespace rowbytes {

namespace {
inline uint8_t At(std::span<const uint8_t> row, size_t x) { return x < row.size() ? row[x] : 0; }
}  // namespace

void UnfilterSub(std::span<uint8_t> data, size_t pixelBytes) {
    for (size_t x = pixelBytes; x < data.size(); ++x) data[x] = static_cast<uint8_t>(data[x] + data[x - pixelBytes]);
}

void UnfilterUp(std::span<uint8_t> data, std::span<const uint8_t> prev) {
    for (size_t x = 0; x < data.size(); ++x) data[x] = static_cast<uint8_t>(data[x] + At(prev, x));
}

void UnfilterAverage(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes) {
    size_t head = pixelBytes < data.size() ? pixelBytes : data.size();
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + (At(prev, x) >> 1));
    for (size_t x = head; x < data.size(); ++x) {
        unsigned sum = unsigned{data[x - pixelBytes]} + At(prev, x);  // 9 bits before the halving
        data[x] = static_cast<uint8_t>(data[x] + (sum >> 1));
    }
}

void UnfilterPaeth(std::span<uint8_t> data, std::span<const uint8_t> prev, size_t pixelBytes) {
    size_t head = pixelBytes < data.size() ? pixelBytes : data.size();
    for (size_t x = 0; x < head; ++x) data[x] = static_cast<uint8_t>(data[x] + At(prev, x));
    for (size_t x = head; x < data.size(); ++x) {
        uint8_t pred = PaethPredictor(data[x - pixelBytes], At(prev, x), At(prev, x - pixelBytes));
        data[x] = static_cast<uint8_t>(data[x] + pred);
    }
}

}  // namespace rowbytes
