// Seams into the filter's state that only tests use: what no host can reach, read or
// planted so that one piece can be tested alone. The library declares none of it.
#pragma once

#include <cstdint>

#include "filter/instance.h"
#include "png/chunk_types.h"
#include "png/image_data_stream_state.h"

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
