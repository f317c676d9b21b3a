// Releasing a stream: every buffer freed once (handed-over buffers are shared by two
// names), every pointer set to none, so a second close frees nothing.
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "filter/instance.h"
#include "filter/stream_parts.h"

namespace {
void Free(uint8_t*& p) {
    HeapRelease(p);
    p = nullptr;
}

void FreePair(uint8_t*& current, uint8_t*& previous) {
    if (current == previous) previous = nullptr;
    Free(current);
    Free(previous);
}
}  // namespace

void ReleaseStreamMemory(StreamState* s) {
    Free(s->scratch);
    FreePair(s->rowBuffer, s->prevRow);
    for (int p = 0; p < kPassCount; ++p) FreePair(s->passRow[p], s->passPrevRow[p]);
    Free(s->alphaRow);
    for (int k = 0; k < kRowCacheSize; ++k) {
        Free(s->rowCache[k]);
        for (int p = 0; p < kPassCount; ++p) Free(s->passRowCache[p][k]);
    }
    s->rowsReady = 0;
}

extern "C" void VwStreamClose(HostIo*, FilterInstance* instance) {
    StreamState* s = &instance->state;
    Free(s->scratch);
    FreePair(s->rowBuffer, s->prevRow);
    for (int p = 0; p < kPassCount; ++p) FreePair(s->passRow[p], s->passPrevRow[p]);
    if (s->inflated) {
        HostIo* inflated = s->inflated;
        s->inflated = nullptr;
        io::Close(inflated);
    }
    ReleaseStreamMemory(s);  // caches and whatever else is left
}
