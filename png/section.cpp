// The section start: host option, section and image properties, chunk walk,
// BitmapHeader, then image data and row geometry.
#include "png/section.h"

#include <iterator>

#include "filter/host_calls.h"
#include "filter/instance.h"
#include "png/chunk_types.h"
#include "png/chunk_walk.h"
#include "png/image_data_stream.h"
#include "decode/row_geometry.h"

namespace {
constexpr uint16_t kPropertyCode = 257;
constexpr int kPropertyCodeCount = 13;
constexpr uint16_t kOneValue = 1;
constexpr uint32_t kOptionBreakBit = 1;
constexpr uint32_t kNarrowDepth = 2;
constexpr uint32_t kWidenedDepth = 4;  // 2-bit samples are delivered as 4-bit ones

void ReadHostOption(StreamState* s) {
    if (s->save.optionsRead != 0) return;
    if (s->optionHandle != 0) {
        uint8_t value[4] = {0, 0, 0, 0};
        uint32_t size = sizeof(value);
        UTGetOption(s->optionHandle, kHostOptionBreakAfterSection, value, &size);
        if (value[0] & kOptionBreakBit) s->breakAfterSection = 1;
    }
    s->save.optionsRead = 1;
}
}  // namespace

void PutPropertyContent(uint32_t propertyId, uint16_t count, const uint32_t* value, FilterInstance* instance) {
    hostcall::BeginTag(instance, kTagPropertyContent, propertyId, nullptr);
    for (int i = 0; i < kPropertyCodeCount; ++i) hostcall::PutCode(instance, kPropertyCode);
    hostcall::EndTag(instance, kTagPropertyContent, propertyId);
    hostcall::PutPropertyHeader(instance, propertyId);
    hostcall::PutPropertyValue(instance, count, value);
}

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

extern "C" uint16_t VwStreamSection(HostIo* hostStream, FilterInstance* instance) {
    StreamState* s = &instance->state;
    ReadHostOption(s);
    s->hostIo = hostStream;
    hostcall::SectionStart(instance);
    PutImageProperties(&s->save.nextTagId, s->width, s->height, s->pixelBits, instance);
    hostcall::SectionKind(instance);

    const int32_t walkStatus = WalkChunks(instance);
    if (walkStatus != kIoOk) hostcall::BailOut(instance);

    BitmapHeader* h = &s->bitmapHeader;
    if (h->bitsPerPixel == kNarrowDepth) h->bitsPerPixel = kWidenedDepth;
    hostcall::PutBitmapHeader(instance, h);

    // A second section on the same stream sets everything up again: what the first
    // one opened and allocated goes first.
    ReleaseImageData(s);
    if (s->chunkType == kChunkIDAT) SetUpImageData(instance);

    const uint16_t rows = SetUpRows(s);
    if (rows != kStatusOk) return rows;

    if (s->breakAfterSection == 1) hostcall::PutBreak(instance, kBreakNoMoreRows);
    return kStatusOk;
}
