// One inflate position of a decompressing stream: a zlib state, its own compressed
// input buffer and where in the base that input continues. Cursors of one stream
// share the base through BaseInput, which keeps base seeks to the refills that need
// them.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "filter/abi.h"
#include "host/inflate_stream.h"

class InflatePool;

// Heap bytes of one stream, counted through zlib's allocator and the input buffers,
// and the pool they come from and go back to (host/inflate_pool.h).
struct InflateMemory {
    uint64_t current = 0;
    uint64_t peak = 0;
    InflatePool* pool = nullptr;
};

// The base stream with the position it was left at, so that a refill seeks only
// when another cursor moved the base in between.
struct BaseInput {
    HostIo* base = nullptr;
    uint64_t position = 0;
    bool known = false;  // position is unknown until told, and again after a failure
    InflateRewind rewind = InflateRewind::Off;
    uint64_t rewinds = 0;  // steps back taken
};

// One read of the base into `buffer`, keeping `position`; with a rewind mode it steps
// back over the last bytes read and reads them again. `got` never exceeds `want`.
int32_t ReadBase(BaseInput& in, uint8_t* buffer, uint32_t want, uint32_t* got);

struct InflateCursor {
    z_stream z{};
    bool live = false;
    bool inputEnded = false;   // the base has no bytes after `inPosition`
    bool flgPending = false;   // the first input byte is a zlib FLG byte to check and drop
    uint64_t outPosition = 0;  // decompressed position of the next byte it produces
    uint64_t inPosition = 0;   // base position just after the buffered input
    uint64_t lastUse = 0;
    uint8_t* input = nullptr;  // inputBytes
    uint32_t inputBytes = 0;
    // The bytes it produced last, [windowStart, outPosition), from which reads are
    // served: one inflate call covers many rows.
    uint8_t* window = nullptr;
    uint32_t windowBytes = 0;
    uint64_t windowStart = 0;
    bool exhausted = false;  // met the end, corrupt data or no memory: serves its window only
    bool streamEnded = false;  // the datastream's end was met, its checksum matched
};

// A fresh cursor at decompressed byte 0, its input at base position 0. With
// `afterFlg` the base starts at the FLG byte of a zlib datastream: it is dropped and
// raw deflate data follow. `sizes` gives its input buffer, the most one refill reads,
// and its output window (each at least 1). Returns kIoOk or kInflateNoMemory.
struct CursorSizes {
    uint32_t inputBytes;
    uint32_t windowBytes;
};
int32_t CursorStart(InflateCursor& c, InflateMemory& memory, bool afterFlg, CursorSizes sizes);
// `to` becomes a copy of `from` with its own state, input and an empty window of the
// same sizes. kIoOk or kInflateNoMemory.
int32_t CursorClone(InflateCursor& to, const InflateCursor& from, InflateMemory& memory);
void CursorFree(InflateCursor& c, InflateMemory& memory);

// Produces up to `count` bytes into `out` (discarded when `out` is null, through
// `discard` of `discardBytes`). `produced` receives the count; the result is kIoOk
// when all came, kIoEnd when the datastream (or its base) ended, kInflateCorrupt,
// kInflateNoMemory, or a base failure.
int32_t CursorInflate(InflateCursor& c, BaseInput& in, uint8_t* out, uint64_t count, uint8_t* discard,
                      uint32_t discardBytes, uint64_t* produced);
