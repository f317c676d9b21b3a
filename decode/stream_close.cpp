// Releasing a stream: every buffer freed once (handed-over buffers are shared by two
// names), every pointer set to none, so a second close frees nothing.
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "filter/instance.h"
#include "filter/stream_parts.h"
#include "png/image_data_stream.h"
#include "png/row_geometry.h"

namespace {
void Free(uint8_t*& p) {
    HeapRelease(p);
    p = nullptr;
}

// Only the entries below rowCacheEnd can exist, so a stream read in a few calls does
// not pay for all 2048.
void ReleaseRowCaches(StreamState* s) {
    for (uint32_t k = 0; k < s->rowCacheEnd && k < kRowCacheSize; ++k) {
        Free(s->rowCache[k]);
        for (int p = 0; p < kPassCount; ++p) Free(s->passRowCache[p][k]);
    }
    s->rowCacheEnd = 0;
}
}  // namespace

void ReleaseStreamMemory(StreamState* s) {
    Free(s->scratch);
    ReleaseRowBuffers(s);
    ReleaseChunkIndex(&s->imageData);
    Free(s->alphaRow);
    ReleaseRowCaches(s);
}

extern "C" void VwStreamClose(HostIo*, FilterInstance* instance) {
    StreamState* s = &instance->state;
    // The decompressing stream is closed after the row buffers and before the caches.
    Free(s->scratch);
    ReleaseRowBuffers(s);
    if (s->inflated) {
        HostIo* inflated = s->inflated;
        s->inflated = nullptr;
        io::Close(inflated);
    }
    ReleaseChunkIndex(&s->imageData);  // after the close: the decompressor may read until then
    Free(s->alphaRow);
    ReleaseRowCaches(s);
}
