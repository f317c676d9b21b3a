#include "png/chunk_walk.h"

#include "filter/host_calls.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"
#include "png/chunk_types.h"
#include "text/text_chunks.h"

namespace {

// A handler's status ends the walk as a failed skip does (png/chunk_handlers.h).
struct ChunkHandler {
    uint32_t type;
    ChunkEnd (*handle)(FilterInstance*);
};

constexpr ChunkHandler kChunkHandlers[] = {
    {kChunkPLTE, PutPaletteChunk},    {kChunkTRNS, PutTransparencyChunk},
    {kChunkGAMA, ReadGammaChunk},     {kChunkPHYS, ReadResolutionChunk},
    {kChunkTEXT, PutTextChunk},       {kChunkZTXT, PutCompressedTextChunk},
    {kChunkITXT, RouteInternationalTextChunk},
};

// IDAT and IEND end the walk where they stand and are never skipped, so only the
// other chunks need a length that the skip can carry.
int32_t ReadWalkHeader(StreamState* s) {
    int32_t status = ReadChunkHeader(s);
    const bool skipped = s->chunkType != kChunkIDAT && s->chunkType != kChunkIEND;
    if (status == kIoOk && skipped && s->chunkLength > kMaxSkippableLength) status = kIoBadLength;
    return status;
}

// hostIo stands at the chunk's data start: the handler says how far past it it left
// hostIo. A chunk without a handler is skipped from its start.
ChunkEnd Dispatch(FilterInstance* instance) {
    // Every handler reads through scratch; a stream whose open could not allocate it
    // has its chunks skipped.
    if (!instance->state.scratch) return {kIoOk, 0};
    for (const ChunkHandler& h : kChunkHandlers)
        if (h.type == instance->state.chunkType) return h.handle(instance);
    return {kIoOk, 0};
}

// From `offset` bytes past the data start over the rest of the data and the CRC: a
// step back when a handler read past a short chunk's end. The header read bounds
// chunkLength + 4 to a positive offset and a handler reads at most a scratch buffer
// past the start, so the step fits a relative seek; anything else ends the walk.
int32_t SkipRestOfChunk(const StreamState* s, uint32_t offset) {
    const int64_t skip = int64_t{s->chunkLength} + kChunkCrcSize - offset;
    if (skip < INT32_MIN || skip > INT32_MAX) return kIoBadLength;
    return io::Seek(s->hostIo, kSeekRelative, static_cast<int32_t>(skip));
}

}  // namespace

int32_t WalkChunks(FilterInstance* instance) {
    StreamState* s = &instance->state;
    int32_t status = ReadWalkHeader(s);
    if (s->chunkType == kChunkIDAT) return status;
    for (;;) {
        if (s->chunkType == kChunkIEND) break;
        if (status != kIoOk) break;
        const ChunkEnd handled = Dispatch(instance);
        status = handled.status;
        if (status != kIoOk) break;
        const int32_t seek = SkipRestOfChunk(s, handled.offset);
        if (seek != kIoOk) {
            status = seek;
            break;
        }
        status = ReadWalkHeader(s);
        if (s->chunkType == kChunkIDAT) break;
    }
    return status;
}
