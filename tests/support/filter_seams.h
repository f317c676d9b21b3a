// Seams into the filter's state that only tests use: what no host can reach, read or
// planted so that one piece can be tested alone. The library declares none of it.
#pragma once

#include <cstdint>

#include "decode/row_state.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "png/chunk_types.h"
#include "png/image_data_stream_state.h"

// A row source's and the row caches' own fields.
struct RowProbe {
    static uint8_t* Strip(const RowSource& s) { return s.strip_; }
    static uint32_t StripRows(const RowSource& s) { return s.capacity_; }
    static uint32_t StripCount(const RowSource& s) { return s.count_; }
    static uint8_t* PreviousRow(const RowSource& s) { return s.prevRow_; }
    static uint32_t PredictedRow(const RowSource& s) { return s.prevFor_; }
    static uint64_t DataOffset(const RowSource& s) { return s.dataOffset_; }
    static uint32_t PixelBytes(const RowSource& s) { return s.pixelBytes_; }
    // The row kept before the strip is taken as the row before pass row `index`,
    // whatever it holds.
    static void PredictRow(RowSource& s, uint32_t index) { s.prevFor_ = index; }
    // The pass's data placed at `offset`, for positions no image of a testable size reaches.
    static void PlaceData(RowSource& s, uint64_t offset) { s.dataOffset_ = offset; }

    static uint8_t* const* Slots(const RowCache& c) { return c.slots_; }
    static uint32_t SlotCount(const RowCache& c) { return c.slotCount_; }
    static uint32_t Entries(const RowCache& c) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < c.slotCount_; ++i) n += c.slots_[i] != nullptr;
        return n;
    }
    // `entry`, a heap block, as the cache's only entry (released at once when the slot
    // table cannot be allocated).
    static void AdoptEntry(RowCache& c, uint8_t* entry) {
        c.slots_ = static_cast<uint8_t**>(HeapAllocate(sizeof(uint8_t*)));
        if (!c.slots_) {
            HeapReleaseBytes(entry);
            c = {};
            return;
        }
        c.slots_[0] = entry;
        c.slotCount_ = c.maxSlots_ = c.interval_ = 1;
    }
};

// For tests of releasing a row state no read call leaves between calls: the state
// takes heap blocks of the caller's and owns them from then on.
inline void AdoptRowBuffer(StreamState* s, uint8_t* row) { Rows(s).rowBuffer = row; }
inline void AdoptRowCacheEntry(StreamState* s, uint8_t* entry) { RowProbe::AdoptEntry(Rows(s).cache, entry); }

// Entries the row cache holds, and their bytes with the slot table's.
inline uint32_t RowCacheEntries(const StreamState* s) { return RowProbe::Entries(Rows(s).cache); }
inline uint64_t RowCacheBytes(const StreamState* s) {
    const RowCache& c = Rows(s).cache;
    return RowProbe::Entries(c) * Rows(s).entryBytes + uint64_t{RowProbe::SlotCount(c)} * sizeof(uint8_t*);
}

// For tests that serve decompressed image data of their own: the state takes
// `inflated` as its decompressing stream, opened over image data the walk found or
// not, as the section leaves them.
inline void AdoptDecompressedStream(StreamState* s, HostIo* inflated, bool imageDataFound) {
    s->inflated = inflated;
    s->imageDataFound = imageDataFound;
}

// For tests of row decoding: a palette of `count` entries, whose indices beyond it the
// rows must repair when `clamp`, as PLTE leaves them.
inline void AdoptPalette(StreamState* s, uint32_t count, bool clamp) {
    s->paletteCount = count;
    s->paletteClamp = clamp ? 1 : 0;
}

// For tests of row assembly: tables of the test's own, applied as gAMA at file offset
// `chunkOffset` (nonzero) leaves the library's.
inline void AdoptGammaTables(StreamState* s, uint32_t chunkOffset, const uint8_t* table4, const uint8_t* table8) {
    s->gammaFromChunk = true;
    s->gammaChunkOffset = chunkOffset;
    s->gammaTable4 = table4;
    s->gammaTable8 = table8;
}

// For tests that start a chunk reader or a chunk handler mid-stream, as the walk
// leaves it: hostIo at the chunk's first data byte (or its header), the chunk's length.
inline void PointChunkWalkAt(StreamState* state, HostIo* hostIo, uint32_t chunkLength) {
    state->hostIo = hostIo;
    state->chunkLength = chunkLength;
}

// The file offset of the first IDAT chunk the section set the stream up at (of its
// length field), 0 when it met none.
inline uint32_t ImageDataOffset(const StreamState* s) {
    return s->imageDataFound ? ImageDataOf(s).firstDataStart - kChunkHeaderSize : 0;
}
