// Reading chunk headers and chunk data from the stream's host stream.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Reads the next 8-byte header into chunkLength and chunkType. A header that does
// not come back whole reads as IEND of length 0 with the read's status; a length
// with bit 31 set is stored and answered with kIoBadLength.
int32_t ReadChunkHeader(StreamState* state);

// What a read into scratch gave: how many bytes came of those asked, and the status.
struct ScratchRead {
    uint32_t asked;
    uint32_t got;
    int32_t status;
    // The host's failure when it left some of the bytes missing, else 0: a read that
    // failed yet delivered them all, or a file that ends, goes on.
    int32_t Fault() const;
};

// Reads up to `count` (at most kScratchSize) bytes into scratch. The bytes that did
// not come are zero, so no value is ever taken from what the buffer held before.
ScratchRead ReadIntoScratch(StreamState* state, uint32_t count);
