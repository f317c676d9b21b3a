#include "png/chunk_walk.h"

#include "filter/host_calls.h"
#include "text/text_chunks.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"
#include "png/chunk_types.h"

namespace {

// A handler's result: 0, or a host failure that ends the walk, as a failed skip does.
struct ChunkHandler {
    uint32_t type;
    int32_t (*handle)(FilterInstance*);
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

int32_t Dispatch(FilterInstance* instance) {
    // Every handler reads through scratch; a stream whose open could not allocate it
    // has its chunks skipped.
    if (!instance->state.scratch) return kIoOk;
    for (const ChunkHandler& h : kChunkHandlers)
        if (h.type == instance->state.chunkType) return h.handle(instance);
    return kIoOk;
}

}  // namespace

int32_t WalkChunks(FilterInstance* instance) {
    StreamState* s = &instance->state;
    int32_t status = ReadWalkHeader(s);
    if (s->chunkType == kChunkIDAT) return status;
    for (;;) {
        if (s->chunkType == kChunkIEND) break;
        if (status != kIoOk) break;
        status = Dispatch(instance);
        if (status != kIoOk) break;
        // Handlers that read past a short chunk's end have lowered chunkLength below 0
        // modulo 2^32; the wrapped sum is then a small step back.
        const uint32_t skip = s->chunkLength + kChunkCrcSize;
        int32_t seek = io::Seek(s->hostIo, kSeekRelative, static_cast<int32_t>(skip));
        if (seek != kIoOk) {
            status = seek;
            break;
        }
        status = ReadWalkHeader(s);
        if (s->chunkType == kChunkIDAT) break;
    }
    return status;
}
