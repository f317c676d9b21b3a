// Reading chunk headers and chunk data from the stream's host stream.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Reads the next 8-byte header into chunkLength and chunkType. A header that does
// not come back whole reads as IEND of length 0 with the read's status; a length
// with bit 31 set is stored and answered with kIoBadLength.
int32_t ReadChunkHeader(StreamState* state);

// Reads up to `count` (at most kScratchSize) bytes into scratch and returns how many
// came. The bytes that did not come are zero, so no value is ever taken from what
// the buffer held before.
uint32_t ReadIntoScratch(StreamState* state, uint32_t count);

// For tests that start a chunk reader or a chunk handler mid-stream, as the walk
// leaves it: hostIo at the chunk's first data byte (or its header), the chunk's length.
inline void PointChunkWalkAt(StreamState* state, HostIo* hostIo, uint32_t chunkLength) {
    state->hostIo = hostIo;
    state->chunkLength = chunkLength;
}
