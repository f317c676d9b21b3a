// Releasing a stream: every buffer freed once, every pointer set to none, so a second
// close frees nothing.
#include "decode/resume.h"
#include "decode/row_geometry.h"
#include "decode/stream_close.h"
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/image_data_stream.h"

namespace {

// The decompressing stream, when it is closed, goes after the row buffers and before
// the chunk index: the decompressor may read through the image data stream until then.
void ReleaseStream(StreamState* s, bool closeInflated) {
    HeapReleaseBytes(s->scratch);
    ReleaseRowBuffers(s);
    if (closeInflated && s->inflated) {
        HostIo* inflated = s->inflated;
        s->inflated = nullptr;
        io::Close(inflated);
    }
    ReleaseChunkIndex(s);
    ReleaseRowCaches(s);
}

}  // namespace

void ReleaseStreamMemory(StreamState* s) { ReleaseStream(s, /*closeInflated=*/false); }

void CloseStream(StreamState* s) { ReleaseStream(s, /*closeInflated=*/true); }
