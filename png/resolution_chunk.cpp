// pHYs: the resolution for the BitmapHeader, in dots per inch when the file gives
// pixels per metre.
#include "filter/host_calls.h"
#include "png/byte_order.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"

namespace {
constexpr uint32_t kResolutionSize = 9;
constexpr uint8_t kUnitUnknown = 0;
constexpr uint32_t kNoValue = 0xFFFFFFFF;
constexpr double kInchesPerMetre = 39.37;

uint32_t ResolutionValue(const uint8_t* p) {
    const uint32_t v = LoadBe32(p);
    return v == kNoValue ? 0 : v;
}
}  // namespace

uint32_t DotsPerInch(uint32_t v) {
    uint32_t d = static_cast<uint32_t>(v * 254u) / 10000u;  // the product wraps as the format has it
    // Integer division rounds 299.99.. down to 299; one more is right when it maps back to v.
    const double back = static_cast<double>(d + 1) * kInchesPerMetre;
    if (static_cast<uint64_t>(back) == v) d += 1;
    return d;
}

ChunkEnd ReadResolutionChunk(FilterInstance* instance) {
    StreamState* s = &instance->state;
    BitmapHeader* h = &s->bitmapHeader;
    const ScratchRead read = ReadIntoScratch(s, kResolutionSize);
    if (read.Fault() != kIoOk) return {read.Fault(), read.got};
    uint32_t x = ResolutionValue(s->scratch);
    uint32_t y = ResolutionValue(s->scratch + 4);
    if (s->scratch[8] != kUnitUnknown) {
        x = DotsPerInch(x);
        y = DotsPerInch(y);
    }
    h->xResolution = x;
    h->yResolution = y;
    return {kIoOk, read.got};
}
