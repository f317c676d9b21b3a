/*
 * Prepares and frees the buffers that row reads work in. The geometry is computed from the image's
 * header fields, then sizes the delivered row, the alpha row and one source for each pass in use.
 * Set-up releases before it allocates and again when an allocation fails, so it can be repeated on
 * one state; rowsReady turns 1 only as its last step.
 */
#include "decode/row_state.h"

#include "decode/row_geometry.h"
#include "filter/heap.h"
#include "png/color_type.h"

namespace {

bool Allocate(uint8_t** buffer, uint64_t size) {
    *buffer = HeapAllocateBytes(size);
    return *buffer != nullptr;
}

}  // namespace

void ReleaseRows(StreamState* s) {
    RowState& r = Rows(s);
    HeapReleaseBytes(r.rowBuffer);
    HeapReleaseBytes(r.alphaRow);
    for (RowSource& source : r.source) source.Release();
    r.cache.Release();
    r.rowsReady = 0;
}

uint16_t SetUpRows(StreamState* s) {
    ReleaseRows(s);
    const RowGeometry g = ComputeRowGeometry(s->width, s->height, s->bitDepth, s->colorType, s->interlaceMethod);
    if (!g.fits) return kStatusBadStream;

    RowState& r = Rows(s);
    r.rowBytes = g.rowBytes;
    if (!Allocate(&r.rowBuffer, g.rowBufferSize) || (HasAlpha(s->colorType) && !Allocate(&r.alphaRow, s->width))) {
        ReleaseRows(s);
        return kStatusNoMemory;
    }
    uint64_t entryOffset = kCacheEntryHeaderBytes;
    for (uint32_t p = 0; p < PassesInUse(s); ++p) {
        const PassLayout layout{p,
                                g.passRowBytes[p],
                                g.passRowCount[p],
                                g.passDataOffset[p],
                                StripCapacity(g.passRowBytes[p], g.passRowCount[p]),
                                g.pixelBytes,
                                entryOffset};
        if (!r.source[p].SetUp(layout)) {
            ReleaseRows(s);
            return kStatusNoMemory;
        }
        // Pass rows lie back to back after the header, each with its filter byte: passes of 3 and
        // 5 data bytes start at header + 0 and header + 4, and the entry ends at header + 10.
        entryOffset += uint64_t{g.passRowBytes[p]} + 1;
    }
    r.entryBytes = entryOffset;
    // The next row is every pass's first: a second section starts the image again.
    s->save.rowIndex = 0;
    for (uint32_t& next : s->save.passRowIndex) next = 0;
    r.rowsReady = 1;
    return kStatusOk;
}
