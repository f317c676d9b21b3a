// Output rows of an Adam7 image, assembled from the next row of every pass that has
// pixels on them; gamma is applied while the pixels are placed.
#include <algorithm>
#include <cstring>

#include "decode/kernels/place.h"
#include "decode/rows.h"
#include "filter/heap.h"

namespace {

constexpr uint32_t kOddRowPass = 6;

rowbytes::GammaMaps GammaFor(const StreamState* s) {
    if (!s->gammaActive || (s->colorType & kColorPaletteBit)) return {};
    return {s->gammaTable4, s->gammaTable8};
}

void GiveFreshBuffer(uint32_t p, StreamState* s, uint8_t* fresh[kPassCount]) {
    if (s->passRow[p] == s->passPrevRow[p] && s->passRowBytes[p] > 0 && fresh[p]) {
        s->passRow[p] = fresh[p];
        fresh[p] = nullptr;
    }
}

}  // namespace

void AssembleInterlacedRow(uint32_t r, uint8_t* rowBuffer, StreamState* s, uint8_t* fresh[kPassCount]) {
    if (!rowBuffer) return;
    const uint32_t bits = PixelBits(s);
    const rowbytes::GammaMaps gamma = GammaFor(s);
    const bool mapped = gamma.table4 || gamma.table8;
    std::span<uint8_t> out(rowBuffer + 1, s->rowBytes);

    const adam7::RowPasses passes = adam7::PassesForRow(r);
    if (r & 1) {
        const uint32_t p = kOddRowPass;
        if (const uint8_t* row = s->passRow[p]) {
            const size_t n = std::min(s->passRowBytes[p], s->rowBytes);
            if (!mapped) {
                std::memcpy(out.data(), row + 1, n);
            } else {
                std::memset(out.data(), 0, n);
                PlacePassRow(out, {row + 1, s->passRowBytes[p]}, bits, 0, 1, s->width, gamma);
            }
            GiveFreshBuffer(p, s, fresh);
        }
        return;
    }
    if (!mapped && bits % 8 == 0) {
        const uint8_t* rows[kPassCount];
        for (uint32_t p = 0; p < kPassCount; ++p) rows[p] = s->passRow[p] ? s->passRow[p] + 1 : nullptr;
        if (MergeEvenRow(out, r, rows, s->passRowBytes, bits / 8, s->width)) {
            for (uint32_t i = 0; i < passes.count; ++i) GiveFreshBuffer(passes.pass[i], s, fresh);
            return;
        }
    }
    std::memset(out.data(), 0, out.size());
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        const uint8_t* row = s->passRow[p];
        if (!row) continue;
        const adam7::Pass& geometry = adam7::kPasses[p];
        PlacePassRow(out, {row + 1, s->passRowBytes[p]}, bits, geometry.firstColumn,
                                  geometry.columnStep, s->width, gamma);
        GiveFreshBuffer(p, s, fresh);
    }
}

uint32_t FetchInterlacedRow(uint32_t r, uint8_t* rowBuffer, StreamState* s) {
    const adam7::RowPasses passes = adam7::PassesForRow(r);

    // Fresh buffers for handed-over passes are taken before any pass is read, so a
    // refused allocation leaves every counter and buffer as it was and the next call
    // fetches this row again.
    uint8_t* fresh[kPassCount] = {};
    auto releaseFresh = [&fresh] {
        for (uint8_t*& b : fresh) {
            HeapRelease(b);
            b = nullptr;
        }
    };
    if (UsesHandover(s)) {
        for (uint32_t i = 0; i < passes.count; ++i) {
            const uint32_t p = passes.pass[i];
            if (s->passRowBytes[p] == 0) continue;
            fresh[p] = static_cast<uint8_t*>(HeapAllocate(size_t{s->passRowBytes[p]} + 1));
            if (!fresh[p]) {
                releaseFresh();
                return kRowError;
            }
        }
    }

    uint32_t result = kRowReady;
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        if (FetchPassRow(p, s) == kPassFetched)
            ++s->save.passRowIndex[p];
        else
            result = kNoRow;  // every listed pass is still attempted
    }
    AssembleInterlacedRow(r, rowBuffer, s, fresh);
    releaseFresh();  // passes whose fetch failed keep their buffer
    return result;
}
