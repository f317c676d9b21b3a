// Fetching a stored row from its absolute position in the decompressed data and
// reversing its filter against the previous row of its pass.
#include <cstring>
#include <span>

#include "decode/kernels/convert.h"
#include "decode/kernels/unfilter.h"
#include "decode/rows.h"
#include "filter/heap.h"
#include "filter/host_calls.h"

namespace {

constexpr uint64_t kStreamOffsetLimit = uint64_t{1} << 32;

// The stream's offsets are 32-bit: a row that starts or ends beyond them cannot be
// read, and must not be read from a wrapped position.
bool RowFitsStream(uint64_t position, uint64_t count) {
    return count <= UINT32_MAX && position <= kStreamOffsetLimit - count;
}

size_t Distance(const StreamState* s) { return s->pixelBytes ? s->pixelBytes : 1; }

// The filter type is dispatched once, in UnfilterRow; a first row of the image or
// of a pass goes there with no previous row, so its buffer is never read. Without
// a previous-row buffer only Sub, and Average on a first row, are reversed: Up and
// Average on a later row need the row above, and Paeth is left as stored either way.
void Unfilter(uint8_t* row, uint32_t pass, const uint8_t* prev, StreamState* s) {
    const uint8_t type = row[0];
    const bool first = s->save.passRowIndex[pass] == 0;
    if (!prev && (type == kFilterPaeth || (!first && type != kFilterSub))) return;
    UnfilterRow(type, row + 1, first ? nullptr : prev + 1, s->passRowBytes[pass], static_cast<uint32_t>(Distance(s)));
}

}  // namespace

bool UsesHandover(const StreamState* s) {
    return !HasAlpha(s->colorType) && s->bitDepth != kDepthSixteen && s->bitDepth != kDepthTwo;
}

uint32_t PixelBits(const StreamState* s) { return StoredPixelBits(s->colorType, s->bitDepth); }

void ClampPaletteIndices(uint8_t* row, uint32_t dataBytes, StreamState* s) {
    ClampPaletteRow({row + 1, dataBytes}, s->bitDepth, s->paletteCount);
}

uint32_t FetchRow(uint32_t r, uint8_t* rowBuffer, StreamState* s) {
    if (s->interlaceMethod != 0) return FetchInterlacedRow(r, rowBuffer, s);
    s->save.passRowIndex[0] = r;
    if (!rowBuffer || !s->inflated) return kRowError;

    const uint64_t count = uint64_t{s->rowBytes} + 1;
    const uint64_t position = count * r;  // below 2^64: both factors are at most 2^32
    if (!RowFitsStream(position, count)) return kNoRow;
    io::Seek(s->inflated, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(position)));
    uint32_t delivered = 0;
    int32_t rc = io::ReadFull(s->inflated, rowBuffer, static_cast<uint32_t>(count), &delivered);
    if (rc == kIoEnd) return kNoRow;
    if (rc != kIoOk) return kRowError;
    if (delivered != count) return kNoRow;

    Unfilter(rowBuffer, 0, s->prevRow, s);
    if (s->paletteClamp) ClampPaletteIndices(rowBuffer, delivered - 1, s);
    return kRowReady;
}

uint32_t FetchPassRow(uint32_t p, StreamState* s) {
    const uint32_t rowBytes = s->passRowBytes[p];
    if (rowBytes == 0) return kPassFetched;
    uint8_t* row = s->passRow[p];
    if (!row || !s->inflated) return kNoRow;

    const uint64_t count = uint64_t{rowBytes} + 1;
    const uint64_t start = s->passDataOffset[p];
    const uint64_t offset = count * s->save.passRowIndex[p];
    if (start > UINT64_MAX - offset || !RowFitsStream(start + offset, count)) return kNoRow;
    const uint64_t position = start + offset;

    int32_t rc = io::Seek(s->inflated, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(position)));
    if (rc != kIoOk) return static_cast<uint32_t>(rc);
    uint32_t delivered = 0;
    rc = io::ReadFull(s->inflated, row, static_cast<uint32_t>(count), &delivered);
    if (rc != kIoOk) return static_cast<uint32_t>(rc);
    if (delivered != count) return kNoRow;

    Unfilter(row, p, s->passPrevRow[p], s);
    if (UsesHandover(s)) {
        if (s->passPrevRow[p] != row) HeapRelease(s->passPrevRow[p]);
        s->passPrevRow[p] = row;  // shared until the assembly gives the pass a fresh buffer
    } else if (s->passPrevRow[p]) {
        std::memcpy(s->passPrevRow[p], row, count);
    }
    return kPassFetched;
}
