#include "decode/stored_row.h"

#include <span>

#include "decode/kernels/convert.h"
#include "decode/kernels/unfilter.h"
#include "decode/row_buffers.h"
#include "filter/host_calls.h"
#include "decode/row_state.h"

namespace {

constexpr uint64_t kStreamOffsetLimit = uint64_t{1} << 32;

// The stream's offsets are 32-bit: a row that starts or ends beyond them cannot be
// read, and must not be read from a wrapped position.
bool RowFitsStream(uint64_t position, uint64_t count) {
    return count <= UINT32_MAX && position <= kStreamOffsetLimit - count;
}

// The filter type is dispatched once, in UnfilterRow; a first row of the image or
// of a pass goes there with no previous row, so its buffer is never read. Without
// a previous-row buffer only Sub, and Average on a first row, are reversed: Up and
// Average on a later row need the row above, and Paeth is left as stored either way.
void Unfilter(uint8_t* row, const uint8_t* prev, bool first, uint32_t dataBytes, uint32_t pixelBytes) {
    const uint8_t type = row[0];
    if (!prev && (type == kFilterPaeth || (!first && type != kFilterSub))) return;
    UnfilterRow(type, row + 1, first ? nullptr : prev + 1, dataBytes, pixelBytes);
}

}  // namespace

StoredRow FetchStoredRow(StreamState* s, uint32_t pass, uint32_t index, StoredRowBuffers b, bool clampPalette) {
    const uint32_t dataBytes = Rows(s).passRowBytes[pass];
    const uint64_t count = uint64_t{dataBytes} + 1;
    const uint64_t start = Rows(s).passDataOffset[pass];
    const uint64_t offset = count * index;  // below 2^64: both factors are at most 2^32
    if (start > UINT64_MAX - offset || !RowFitsStream(start + offset, count)) return StoredRow::Missing;
    const uint64_t position = start + offset;

    // A row read after a failed seek would come from wherever the stream stood.
    int32_t rc = io::Seek(s->inflated, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(position)));
    if (rc != kIoOk) return StoredRow::Missing;
    uint32_t delivered = 0;
    rc = io::ReadFull(s->inflated, b.row, static_cast<uint32_t>(count), &delivered);
    if (rc == kIoEnd || (rc == kIoOk && delivered != count)) return StoredRow::Missing;
    if (rc != kIoOk) return StoredRow::ReadFailed;

    Unfilter(b.row, b.prev, index == 0, dataBytes, Rows(s).pixelBytes ? Rows(s).pixelBytes : 1);
    if (clampPalette) ClampPaletteRow({b.row + 1, dataBytes}, s->bitDepth, s->paletteCount);
    KeepAsPrevious(b.row, b.prev, count, UsesHandover(s));
    return StoredRow::Fetched;
}
