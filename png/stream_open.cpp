// Opening a stream: take the host's configuration, answer its file record, start a
// fresh state and read the image header.
#include "png/stream_open.h"

#include <cstring>

#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/image_info.h"

namespace {
constexpr int32_t kSignatureSize = 8;

void TakeHostConfiguration(const HostFileInfo* info, StreamState* s) {
    if (info->extension) s->optionHandle = info->extension[kOptionHandleWord];
    if (info->flags & kFileFlagXmpProperties)
        s->xmpAsProperties = true;
    else if (info->flags & kFileFlagXmpRawData)
        s->xmpAsRawData = true;
}

void AnswerFileInfo(HostFileInfo* info) {
    info->flags = kFileFlagsAnswer;
    info->filterFlags = kFilterFlagsAnswer;
    std::memcpy(info->formatName, kFormatName, sizeof(kFormatName));
}
}  // namespace

uint16_t StartStream(HostIo* hostStream, uint16_t version, HostFileInfo* info, FilterInstance* instance) {
    StreamState* s = &instance->state;
    std::memset(s, 0, sizeof(StreamState));
    TakeHostConfiguration(info, s);
    if (version != kInterfaceVersion) return kStatusBadStream;
    AnswerFileInfo(info);

    s->hostIo = hostStream;
    s->scratch = HeapAllocateBytes(kScratchSize);
    if (!s->scratch) return kStatusNoMemory;

    // Any 8 bytes pass as the signature; a header read from wherever a failed seek
    // left the stream would be no header.
    const int32_t sought = io::Seek(s->hostIo, kSeekAbsolute, kSignatureSize);
    s->save.rowIndex = 0;
    s->save.optionsRead = 0;
    s->save.nextTagId = kFirstTagId;
    if (io::Failed(sought)) return kStatusBadStream;
    return ReadImageHeader(s);
}
