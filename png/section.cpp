// The section start: host option, section and image properties, chunk walk,
// BitmapHeader, then the image data.
#include "png/section.h"

#include <iterator>

#include "filter/host_calls.h"
#include "filter/instance.h"
#include "png/chunk_types.h"
#include "png/chunk_walk.h"
#include "png/image_data_stream.h"
#include "png/image_info.h"

namespace {
constexpr uint32_t kOptionBreakBit = 1;

// Runs once per stream state, even when there is no option handle. The value starts as zeros, so
// the break bit stays clear unless the call writes it, and breakAfterSection is set here but not
// cleared.
void ReadHostOption(StreamState* s) {
    if (s->save.optionsRead != 0) return;
    if (s->optionHandle != 0) {
        uint8_t value[4] = {0, 0, 0, 0};
        uint32_t size = sizeof(value);
        UTGetOption(s->optionHandle, kHostOptionBreakAfterSection, value, &size);
        if (value[0] & kOptionBreakBit) s->breakAfterSection = true;
    }
    s->save.optionsRead = 1;
}
}  // namespace

// The codes go inside the tag; the property header and value follow after it has ended. `value`
// must point to `count` values.
void PutPropertyContent(uint32_t propertyId, uint16_t count, const uint32_t* value, FilterInstance* instance) {
    hostcall::BeginTag(instance, kTagPropertyContent, propertyId, nullptr);
    for (int i = 0; i < kPropertyCodeCount; ++i) hostcall::PutCode(instance, kPropertyCode);
    hostcall::EndTag(instance, kTagPropertyContent, propertyId);
    hostcall::PutPropertyHeader(instance, propertyId);
    hostcall::PutPropertyValue(instance, count, value);
}

// Gives each property its own consecutive element tag and moves the counter past them: starting at
// 5, the tags are 5, 6 and 7, and nextTagId becomes 8.
void PutImageProperties(uint32_t* nextTagId, uint32_t width, uint32_t height, uint32_t pixelBits,
                        FilterInstance* instance) {
    const uint32_t first = *nextTagId;
    const struct {
        uint32_t id;
        uint32_t value;
    } properties[] = {{kPropertyWidth, width}, {kPropertyHeight, height}, {kPropertyPixelBits, pixelBits}};
    uint32_t tag = first;
    for (const auto& p : properties) {
        const uint32_t id = p.id;
        const uint32_t value = p.value;
        hostcall::BeginTag(instance, kTagElement, tag, &id);
        PutPropertyContent(id, kOneValue, &value, instance);
        hostcall::EndTag(instance, kTagElement, tag);
        ++tag;
    }
    *nextTagId = first + static_cast<uint32_t>(std::size(properties));
}

void StartSection(HostIo* hostStream, FilterInstance* instance) {
    StreamState* s = &instance->state;
    ReadHostOption(s);
    // Must be set before the walk, since chunks are read from where hostIo stands.
    s->hostIo = hostStream;
    hostcall::SectionStart(instance);
    PutImageProperties(&s->save.nextTagId, s->width, s->height, s->reportedPixelBits, instance);
    hostcall::SectionKind(instance);

    const int32_t walkStatus = WalkChunks(instance);
    if (walkStatus != kIoOk) hostcall::BailOut(instance);

    // The header goes out after the walk because chunk handlers write into it, as pHYs does with
    // the resolution.
    WidenBitmapHeaderForSection(&s->bitmapHeader);
    hostcall::PutBitmapHeader(instance, &s->bitmapHeader);

    // A second section on the same stream sets everything up again: what the first
    // one opened goes first.
    ReleaseImageData(s);
    // When the walk ended on another chunk type, no image data stream is set up and the earlier
    // one stays released.
    if (s->chunkType == kChunkIDAT) SetUpImageData(instance);
}
