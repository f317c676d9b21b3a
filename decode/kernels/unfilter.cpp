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
// long for fewer, so a group of fewer rows than this goes row by row instead: below
// it the strip is no faster (bench/KERNELS.md, the fewest rows a Paeth strip takes).
constexpr size_t kMinStripRows[kernels::kMaxPixelBytes] = {5, 3, 2, 2, 16, 2, 16, 2};

// Runs of Paeth rows through the table's Paeth strip, the other rows one by one.
void UnfilterRuns(const kernels::Table& table, uint8_t* rows, size_t stride, size_t rowCount,
                  const uint8_t* prev, size_t length, uint32_t pixelBytes, bool sized) {
    const kernels::StripFn strip = sized ? table.paethStrip[pixelBytes - 1] : nullptr;
    // Pixels of 3 and 6 bytes take lanes of 4 and 8 (decode/kernels/unfilter_x86.h).
    const size_t laneBytes = pixelBytes == 3 ? 4 : pixelBytes == 6 ? 8 : pixelBytes;
    const size_t lanes = sized ? 16 / laneBytes : 1, fewest = sized ? kMinStripRows[pixelBytes - 1] : 0;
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

// Where the table strips rows of any types (1, 2 and 4 bytes per pixel), what a row
// costs row by row in quarters of a Paeth row, by type (unknown types cost nothing),
// and what a group's rows must cost to take the mixed strip, which costs about the
// same whatever the types: below that the rows one by one are as fast
// (bench/KERNELS.md, which groups take the mixed strip).
// - 1 byte: as much as the 5 Paeth rows of kMinStripRows, which errs towards rows
//   since the mixed strip's corner moved for Sub and Up lanes.
// - 2 bytes: 4 Paeth rows, one more than kMinStripRows, since at 3 the Paeth run's
//   own strip and a Sub row beat the mixed strip.
// - 4 bytes: 2 Paeth rows: Paeth and Average rows in turn gain there, and 3 Average
//   rows with a Paeth row are even.
constexpr uint8_t kMixedRowCost[4][kFilterPaeth + 1] = {{0, 0, 0, 3, 4}, {0, 0, 0, 2, 4}, {}, {0, 1, 0, 1, 4}};
constexpr size_t kMinMixedCost[4] = {20, 16, 0, 8};

// Each group of the strip's lanes whose types differ and whose rows cost enough
// through the mixed strip; the rows between such groups as runs. Groups of Paeth
// rows alone keep the Paeth strip, which is faster.
void UnfilterMixed(const kernels::Table& table, kernels::StripFn mixed, uint8_t* rows, size_t stride,
                   size_t rowCount, const uint8_t* prev, size_t length, uint32_t pixelBytes) {
    const size_t lanes = 16 / pixelBytes;
    size_t from = 0;  // the first row not yet unfiltered
    for (size_t i = 0; i < rowCount; i += lanes) {
        const size_t r = rowCount - i < lanes ? rowCount - i : lanes;
        size_t cost = 0;
        bool allPaeth = true;
        for (size_t j = i; j < i + r; ++j) {
            const uint8_t type = rows[j * stride];
            cost += type <= kFilterPaeth ? kMixedRowCost[pixelBytes - 1][type] : 0;
            allPaeth = allPaeth && type == kFilterPaeth;
        }
        if (allPaeth || cost < kMinMixedCost[pixelBytes - 1]) continue;
        UnfilterRuns(table, rows + from * stride, stride, i - from, prev, length, pixelBytes, true);
        if (i > from) prev = rows + (i - 1) * stride + 1;
        mixed(rows + i * stride + 1, stride, r, prev, length);
        prev = rows + (i + r - 1) * stride + 1;
        from = i + r;
    }
    UnfilterRuns(table, rows + from * stride, stride, rowCount - from, prev, length, pixelBytes, true);
}

}  // namespace

void UnfilterStrip(const kernels::Table& table, uint8_t* rows, size_t stride, size_t rowCount,
                   const uint8_t* prevOfFirst, size_t length, uint32_t pixelBytes) {
    const bool sized = pixelBytes >= 1 && pixelBytes <= kernels::kMaxPixelBytes && length % pixelBytes == 0;
    if (const kernels::StripFn mixed = sized ? table.mixedStrip[pixelBytes - 1] : nullptr)
        return UnfilterMixed(table, mixed, rows, stride, rowCount, prevOfFirst, length, pixelBytes);
    UnfilterRuns(table, rows, stride, rowCount, prevOfFirst, length, pixelBytes, sized);
}

void UnfilterStrip(uint8_t* rows, size_t stride, size_t rowCount, const uint8_t* prevOfFirst, size_t length,
                   uint32_t pixelBytes) {
    UnfilterStrip(kernels::Active(), rows, stride, rowCount, prevOfFirst, length, pixelBytes);
}
