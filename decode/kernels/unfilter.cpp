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

namespace {

// The strip kernels hold 16 / lane bytes rows in one register and take about as
// long for fewer, so a group of fewer rows than this goes row by row instead (from
// the figures where the sets fill their entries, decode/kernels/unfilter_sse41.cpp:
// strips of 16 rows at 1 byte per pixel are 4-4.5x row by row, 3.3-4.5x at 2
// bytes, 2.1-2.7x at 3, 2.4-2.5x at 4, 1.3-2.0x at 6 and 1.3-1.4x at 8; at 3 bytes
// a group of 2 rows of the 4 is still 1.09x, 1.35 against 1.24 GB/s under AVX2).
constexpr size_t kMinStripRows[kernels::kMaxPixelBytes] = {5, 3, 2, 2, 16, 2, 16, 2};

}  // namespace

void UnfilterStrip(const kernels::Table& table, uint8_t* rows, size_t stride, size_t rowCount,
                   const uint8_t* prevOfFirst, size_t length, uint32_t pixelBytes) {
    const bool sized = pixelBytes >= 1 && pixelBytes <= kernels::kMaxPixelBytes && length % pixelBytes == 0;
    const kernels::StripFn strip = sized ? table.paethStrip[pixelBytes - 1] : nullptr;
    // Pixels of 3 and 6 bytes take lanes of 4 and 8 (decode/kernels/unfilter_x86.h).
    const size_t laneBytes = pixelBytes == 3 ? 4 : pixelBytes == 6 ? 8 : pixelBytes;
    const size_t lanes = sized ? 16 / laneBytes : 1, fewest = sized ? kMinStripRows[pixelBytes - 1] : 0;
    const uint8_t* prev = prevOfFirst;
    for (size_t i = 0; i < rowCount;) {
        size_t run = 0;  // Paeth rows from row i
        if (strip)
            while (i + run < rowCount && rows[(i + run) * stride] == kFilterPaeth) ++run;
        // Whole groups, and a last group of enough rows.
        const size_t grouped = run / lanes * lanes + (run % lanes >= fewest ? run % lanes : 0);
        if (grouped) {
            strip(rows + i * stride + 1, stride, grouped, prev, length);
            i += grouped;
            prev = rows + (i - 1) * stride + 1;
            continue;
        }
        for (const size_t end = i + (run ? run : 1); i < end; ++i) {
            UnfilterRow(table, rows[i * stride], rows + i * stride + 1, prev, length, pixelBytes);
            prev = rows + i * stride + 1;
        }
    }
}

void UnfilterStrip(uint8_t* rows, size_t stride, size_t rowCount, const uint8_t* prevOfFirst, size_t length,
                   uint32_t pixelBytes) {
    UnfilterStrip(kernels::Active(), rows, stride, rowCount, prevOfFirst, length, pixelBytes);
}
