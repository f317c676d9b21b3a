// PLTE: the palette of an indexed image, and whether fetched rows must repair
// indices beyond it.
#include "filter/host_calls.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"
#include "png/image_info.h"

namespace {
constexpr uint32_t kPaletteEntrySize = 3;
}

uint32_t PaletteClampAfter(uint32_t clamp, uint8_t bitDepth, uint32_t count) {
    switch (bitDepth) {
        case 1: return count < 2 ? 0 : clamp;
        case 2: return count < 4 ? 1 : clamp;
        case 4: return count < 16 ? 1 : clamp;
        case 8: return count < 256 ? 1 : clamp;
        default: return clamp;
    }
}

ChunkEnd PutPaletteChunk(FilterInstance* instance) {
    StreamState* s = &instance->state;
    // A suggested palette of a truecolour image is never reported.
    if (s->chunkLength > kScratchSize || s->colorType != kColorIndexed) return {kIoOk, 0};

    // The entries that came are reported; a failure that cut them short is told after.
    const ScratchRead read = ReadIntoScratch(s, s->chunkLength);
    s->paletteCount = read.got / kPaletteEntrySize;

    hostcall::BeginPalette(instance);
    for (uint32_t e = 0; e < s->paletteCount; ++e) {
        const uint8_t* rgb = s->scratch + kPaletteEntrySize * e;
        hostcall::PutPaletteEntry(instance, rgb[0], rgb[1], rgb[2]);
    }
    hostcall::EndPalette(instance);

    if (s->bitmapHeader.imageKind == kImageKindIndexed && s->paletteCount != 0)
        s->paletteClamp = PaletteClampAfter(s->paletteClamp, s->bitDepth, s->paletteCount);
    return {read.Fault(), read.got};
}
