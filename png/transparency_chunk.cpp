// tRNS: a transparent grey or colour key in the BitmapHeader, or one transparency
// value per palette entry for the host.
#include "filter/host_calls.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"
#include "png/image_info.h"

namespace {
constexpr uint32_t kGreyKeySize = 2;
constexpr uint32_t kColourKeySize = 6;
constexpr uint32_t kMaxPaletteAlphas = 256;
constexpr uint32_t kOpaque = 0;
constexpr uint32_t kFullAlpha = 255;
}  // namespace

ChunkEnd PutTransparencyChunk(FilterInstance* instance) {
    StreamState* s = &instance->state;
    BitmapHeader* h = &s->bitmapHeader;
    switch (s->colorType) {
        case kColorGrey: {
            // Fixed-size read: a shorter chunk reads into its CRC.
            const ScratchRead read = ReadIntoScratch(s, kGreyKeySize);
            if (read.Fault() != kIoOk) return {read.Fault(), read.got};
            h->transparencyKind = kTransparencyKey;
            h->transparentValue = uint32_t{s->scratch[0]} << 8 | s->scratch[1];
            return {kIoOk, read.got};
        }
        case kColorTruecolour: {
            const ScratchRead read = ReadIntoScratch(s, kColourKeySize);
            if (read.Fault() != kIoOk) return {read.Fault(), read.got};
            h->transparencyKind = kTransparencyKey;
            // Low bytes of red, green and blue, packed 0x00BBGGRR.
            h->transparentValue = uint32_t{s->scratch[5]} << 16 | uint32_t{s->scratch[3]} << 8 | s->scratch[1];
            return {kIoOk, read.got};
        }
        case kColorIndexed: {
            if (s->chunkLength > kMaxPaletteAlphas) hostcall::BailOut(instance);
            // At most a scratch buffer's worth is read; the skip steps over the rest.
            // Entries whose byte did not come are reported opaque, as beyond the chunk.
            const ScratchRead read = ReadIntoScratch(s, s->chunkLength);
            hostcall::BeginTransparencyPalette(instance);
            for (uint32_t e = 0; e < s->paletteCount; ++e)
                hostcall::PutTransparencyEntry(instance, e < read.got ? kFullAlpha - s->scratch[e] : kOpaque);
            hostcall::EndTransparencyPalette(instance);
            h->transparencyKind = kTransparencyPalette;
            return {read.Fault(), read.got};
        }
        default:
            return {kIoOk, 0};  // alpha images carry their own transparency
    }
}
