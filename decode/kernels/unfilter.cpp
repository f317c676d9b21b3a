#include "decode/kernels/unfilter.h"

namespace {

// The kernel for a filter type, with a first row as an empty previous row: Sub
// stays Sub, Up leaves the row, Average halves the left byte alone, Paeth adds the
// left byte (its predictor when up and corner are zero), which is Sub.
bool KindFor(uint8_t type, bool firstRow, kernels::Unfilter& kind) {
    switch (type) {
        case kFilterSub: kind = kernels::kSub; return true;
        case kFilterUp: kind = kernels::kUp; return !firstRow;
        case kFilterAverage: kind = firstRow ? kernels::kAverageFirstRow : kernels::kAverage; return true;
        case kFilterPaeth: kind = firstRow ? kernels::kSub : kernels::kPaeth; return true;
        default: return false;
    }
}

}  // namespace

void UnfilterRow(const kernels::Table& table, uint8_t type, uint8_t* row, const uint8_t* prev, size_t length,
                 uint32_t pixelBytes) {
    kernels::Unfilter kind;
    if (!KindFor(type, prev == nullptr, kind)) return;
    if (pixelBytes >= 1 && pixelBytes <= kernels::kMaxPixelBytes) {
        table.unfilter[kind][pixelBytes - 1](row, prev, length);
        return;
    }
    std::span<uint8_t> data(row, length);
    std::span<const uint8_t> up = prev ? std::span<const uint8_t>(prev, length) : std::span<const uint8_t>();
    switch (kind) {
        case kernels::kSub: return rowbytes::UnfilterSub(data, pixelBytes);
        case kernels::kUp: return rowbytes::UnfilterUp(data, up);
        case kernels::kAverage:
        case kernels::kAverageFirstRow: return rowbytes::UnfilterAverage(data, up, pixelBytes);
        case kernels::kPaeth: return rowbytes::UnfilterPaeth(data, up, pixelBytes);
        default: return;
    }
}

void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t length, uint32_t pixelBytes) {
    UnfilterRow(kernels::Active(), type, row, prev, length, pixelBytes);
}
