/*
 * Reads from wherever hostIo stands into the stream state: a header's two big-endian fields, or
 * chunk bytes into the one scratch buffer, which the next read overwrites.
 */
#include "png/chunk_io.h"

#include <cstring>

#include "filter/host_calls.h"
#include "png/byte_order.h"
#include "png/chunk_types.h"

int32_t ReadChunkHeader(StreamState* s) {
    uint8_t header[kChunkHeaderSize];
    uint32_t got = 0;
    int32_t status = io::ReadFull(s->hostIo, header, kChunkHeaderSize, &got);
    if (got < kChunkHeaderSize) {
        s->chunkLength = 0;
        s->chunkType = kChunkIEND;
        return status;
    }
    s->chunkLength = LoadBe32(header);
    s->chunkType = LoadBe32(header + 4);
    // Replaces the read's own status; the type is already stored, so WalkChunks still stops at an
    // IDAT first.
    return (s->chunkLength & kChunkLengthBadBit) ? kIoBadLength : status;
}

int32_t ScratchRead::Fault() const { return io::Failed(status) && got < asked ? status : kIoOk; }

ScratchRead ReadIntoScratch(StreamState* s, uint32_t count) {
    // The clamped count becomes `asked`, so Fault() does not take the cut for missing bytes.
    if (count > kScratchSize) count = kScratchSize;
    uint32_t got = 0;
    const int32_t status = io::ReadFull(s->hostIo, s->scratch, count, &got);
    std::memset(s->scratch + got, 0, count - got);
    return {count, got, status};
}
