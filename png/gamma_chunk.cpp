// gAMA: picks the constant gamma tables that interlaced row assembly applies.
#include "filter/host_calls.h"
#include "png/byte_order.h"
#include "png/chunk_handlers.h"
#include "png/chunk_io.h"
#include "png/chunk_types.h"
#include "png/gamma_tables.h"

namespace {
constexpr uint32_t kGammaSize = 4;
constexpr uint32_t kMinGamma = 5000;     // rounds to q = 1
constexpr uint32_t kMaxGamma = 404999;   // rounds to q = 40
constexpr uint32_t kGammaStep = 10000;
}  // namespace

int GammaRowFor(uint32_t gamma) {
    if (gamma < kMinGamma || gamma > kMaxGamma) return -1;
    return static_cast<int>((gamma + kGammaStep / 2) / kGammaStep) - 1;
}

ChunkEnd ReadGammaChunk(FilterInstance* instance) {
    StreamState* s = &instance->state;
    uint32_t position = 0;
    const int32_t told = io::Tell(s->hostIo, &position);
    if (told != kIoOk) return {told, 0};

    const ScratchRead read = ReadIntoScratch(s, kGammaSize);
    if (read.Fault() != kIoOk) return {read.Fault(), read.got};  // the gamma of before stays
    // A value out of range switches gamma off and leaves the tables as they were.
    const int row = GammaRowFor(LoadBe32(s->scratch));
    s->gammaFromChunk = row >= 0;
    s->gammaChunkOffset = row >= 0 ? position - kChunkHeaderSize : 0;
    if (row >= 0) {
        s->gammaTable4 = gammaRows4[row];
        s->gammaTable8 = gammaRows8[row];
    }
    return {kIoOk, read.got};
}
