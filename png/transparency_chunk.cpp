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

void PutTransparencyChunk(FilterInstance* instance) {
    StreamState* s = &instance->state;
    BitmapHeader* h = &s->bitmapHeader;
    switch (s->colorType) {
        case kColorGrey: {
            // Fixed-size read: a shorter chunk reads into its CRC and the length wraps back.
            s->chunkLength -= ReadIntoScratch(s, kGreyKeySize);
            h->transparencyKind = kTransparencyKey;
            h->transparentValue = uint32_t{s->scratch[0]} << 8 | s->scratch[1];
            return;
        }
        case kColorTruecolour: {
            s->chunkLength -= ReadIntoScratch(s, kColourKeySize);
            h->transparencyKind = kTransparencyKey;
            // Low bytes of red, green and blue, packed 0x00BBGGRR.
            h->transparentValue = uint32_t{s->scratch[5]} << 16 | uint32_t{s->scratch[3]} << 8 | s->scratch[1];
            return;
        }
        case kColorIndexed: {
            if (s->chunkLength > kMaxPaletteAlphas) hostcall::BailOut(instance);
            // At most a scratch buffer's worth is read; the skip steps over the rest.
            const uint32_t got = ReadIntoScratch(s, s->chunkLength);
            hostcall::BeginTransparencyPalette(instance);
            for (uint32_t e = 0; e < s->paletteCount; ++e)
                hostcall::PutTransparencyEntry(instance, e < got ? kFullAlpha - s->scratch[e] : kOpaque);
            s->chunkLength -= got;
            hostcall::EndTransparencyPalette(instance);
            h->transparencyKind = kTransparencyPalette;
            return;
        }
        default:
            return;  // alpha images carry their own transparency
    }
}
