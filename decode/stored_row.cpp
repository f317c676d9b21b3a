#include "decode/stored_row.h"

#include <cstring>
#include <span>

#include "decode/kernels/convert.h"
#include "decode/kernels/unfilter.h"
#include "decode/row_state.h"
#include "filter/host_calls.h"

namespace {

constexpr uint64_t kStreamOffsetLimit = uint64_t{1} << 32;

// The stream's offsets are 32-bit: a row that starts or ends beyond them cannot be
// read, and must not be read from a wrapped position.
bool RowsFitStream(uint64_t position, uint64_t count) {
    return count <= UINT32_MAX && position <= kStreamOffsetLimit - count;
}

bool Holds(const PassStrip& strip, uint32_t index) {
    return strip.count != 0 && index >= strip.first && index - strip.first < strip.count;
}
uint8_t* RowOf(const PassStrip& strip, uint64_t stride, uint32_t index) {
    return strip.rows + stride * (index - strip.first);
}

// Reads `*rows` stored rows from `index` on into the strip. A strip that the stream
// cannot reach whole, or whose read comes short or fails, is read again as the one
// row alone, so that the rows before a fault are delivered and the fault is met
// where a row-by-row read meets it; *rows then says 1.
RowOutcome ReadStripRows(StreamState* s, uint32_t pass, uint32_t index, uint32_t* rows) {
    const RowState& r = Rows(s);
    const uint64_t stride = uint64_t{r.passRowBytes[pass]} + 1;
    const uint64_t start = r.passDataOffset[pass];
    const uint64_t offset = stride * index;  // below 2^64: both factors are at most 2^32
    if (start > UINT64_MAX - offset) return RowOutcome::Missing;
    for (;; *rows = 1) {
        const uint64_t count = stride * *rows;
        if (!RowsFitStream(start + offset, count)) {
            if (*rows == 1) return RowOutcome::Missing;
            continue;
        }
        // A row read after a failed seek would come from wherever the stream stood.
        const int32_t seek =
            io::Seek(s->inflated, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(start + offset)));
        if (seek != kIoOk) return io::Failed(seek) ? RowOutcome::ReadFailed : RowOutcome::Missing;
        uint32_t delivered = 0;
        const int32_t rc = io::ReadFull(s->inflated, r.strip[pass].rows, static_cast<uint32_t>(count), &delivered);
        if (rc == kIoOk && delivered == count) return RowOutcome::Fetched;
        if (*rows > 1) continue;
        return rc == kIoEnd || rc == kIoOk ? RowOutcome::Missing : RowOutcome::ReadFailed;
    }
}

}  // namespace

const uint8_t* RowBefore(const StreamState* s, uint32_t pass, uint32_t index) {
    const RowState& r = Rows(s);
    const PassStrip& strip = r.strip[pass];
    if (index == 0) return nullptr;
    if (Holds(strip, index - 1)) return RowOf(strip, uint64_t{r.passRowBytes[pass]} + 1, index - 1);
    return r.prevFor[pass] == index ? r.prevRow[pass] : nullptr;
}

bool PredictorKnown(const StreamState* s, uint32_t pass, uint32_t index) {
    return index == 0 || Holds(Rows(s).strip[pass], index) || RowBefore(s, pass, index) != nullptr;
}

bool RowInStream(const StreamState* s, uint32_t pass, uint32_t index) {
    const RowState& r = Rows(s);
    const uint64_t stride = uint64_t{r.passRowBytes[pass]} + 1;
    const uint64_t offset = stride * index;  // below 2^64: both factors are at most 2^32
    return r.passDataOffset[pass] <= UINT64_MAX - offset && RowsFitStream(r.passDataOffset[pass] + offset, stride);
}

FetchedRow FetchStoredRow(StreamState* s, uint32_t pass, uint32_t index) {
    RowState& r = Rows(s);
    PassStrip& strip = r.strip[pass];
    const uint32_t dataBytes = r.passRowBytes[pass];
    const uint64_t stride = uint64_t{dataBytes} + 1;
    if (Holds(strip, index)) return {RowOutcome::Fetched, RowOf(strip, stride, index)};
    if (!strip.rows || !r.prevRow[pass]) return {RowOutcome::Missing, nullptr};

    // The row above the strip's first: the last row of the strip it follows, or the
    // row a restore put back.
    if (index > 0 && Holds(strip, index - 1)) {
        std::memcpy(r.prevRow[pass], RowOf(strip, stride, index - 1), stride);
        r.prevFor[pass] = index;
    }
    strip.count = 0;
    if (index > 0 && r.prevFor[pass] != index) return {RowOutcome::Missing, nullptr};

    const bool clampPalette = s->interlaceMethod == 0 && s->paletteClamp != 0;
    uint32_t rows = clampPalette ? 1 : strip.capacity;
    if (index < r.passRowCount[pass] && r.passRowCount[pass] - index < rows) rows = r.passRowCount[pass] - index;
    const RowOutcome read = ReadStripRows(s, pass, index, &rows);
    if (read != RowOutcome::Fetched) return {read, nullptr};

    UnfilterStrip(strip.rows, stride, rows, index == 0 ? nullptr : r.prevRow[pass] + 1, dataBytes,
                  r.pixelBytes ? r.pixelBytes : 1);
    if (clampPalette) ClampPaletteRow({strip.rows + 1, dataBytes}, s->bitDepth, s->paletteCount);
    strip.first = index;
    strip.count = rows;
    return {RowOutcome::Fetched, strip.rows};
}
