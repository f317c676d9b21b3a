#include "decode/stream_lifetime.h"

#include "decode/row_state.h"
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/image_data_stream.h"
#include "png/section.h"
#include "png/stream_open.h"

uint16_t OpenStream(HostIo* hostStream, uint16_t version, HostFileInfo* info, FilterInstance* instance) {
    if (!hostStream) return kStatusBadStream;
    // A host that opens again without closing would otherwise leak the earlier
    // stream's buffers and the decompressing stream the filter opened, when the state
    // is zeroed.
    CloseStream(&instance->state);
    return StartStream(hostStream, version, info, instance);
}

uint16_t SetUpSection(HostIo* hostStream, FilterInstance* instance) {
    if (!hostStream) return kStatusBadStream;
    StartSection(hostStream, instance);
    const uint16_t rows = SetUpRows(&instance->state);
    if (rows != kStatusOk) return rows;
    if (instance->state.breakAfterSection) hostcall::PutBreak(instance, kBreakNoMoreRows);
    return kStatusOk;
}

uint16_t NoteStreamPosition(StreamState* s) {
    if (!s->hostIo) return kTellNoStream;
    uint32_t position = 0;
    io::Tell(s->hostIo, &position);  // a tell that writes nothing leaves 0
    s->save.savedPosition = position;
    return kStatusOk;
}

void ReturnToStreamPosition(StreamState* s) {
    if (s->hostIo) io::Seek(s->hostIo, kSeekAbsolute, static_cast<int32_t>(s->save.savedPosition));
}

// The decompressing stream goes after the rows: the decompressor may read through the
// image data stream until it is closed. The host's stream is its own to close once
// ours is: a tell or seek after the close must not reach it.
void CloseStream(StreamState* s) {
    HeapReleaseBytes(s->scratch);
    ReleaseRows(s);
    ReleaseImageData(s);
    s->hostIo = nullptr;
}
