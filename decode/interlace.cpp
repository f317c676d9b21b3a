#include "decode/interlace.h"

#include <algorithm>
#include <cstring>

#include "decode/kernels/place.h"
#include "decode/row_buffers.h"
#include "decode/stored_row.h"
#include "filter/heap.h"
#include "png/image_info.h"
#include "decode/row_state.h"

namespace {

rowbytes::GammaMaps GammaFor(const StreamState* s) {
    if (!GammaApplies(s)) return {};
    return {s->gammaTable4, s->gammaTable8};
}

void GiveFreshPassBuffer(uint32_t p, StreamState* s, uint8_t* fresh[adam7::kPassCount]) {
    if (Rows(s).passRowBytes[p] > 0) GiveFreshBuffer(Rows(s).passRow[p], Rows(s).passPrevRow[p], fresh[p]);
}

}  // namespace

// A pass without pixels stores no rows: it counts as fetched without a read.
bool FetchPassRow(uint32_t p, StreamState* s) {
    if (Rows(s).passRowBytes[p] == 0) return true;
    if (!Rows(s).passRow[p] || !s->inflated) return false;
    // Any failure ends the image early, a read error included.
    return FetchStoredRow(s, p, s->save.passRowIndex[p], {Rows(s).passRow[p], Rows(s).passPrevRow[p]},
                          /*clampPalette=*/false) == StoredRow::Fetched;
}

void AssembleInterlacedRow(uint32_t r, uint8_t* rowBuffer, StreamState* s, uint8_t* fresh[adam7::kPassCount]) {
    if (!rowBuffer) return;
    const uint32_t bits = StoredPixelBits(s->colorType, s->bitDepth);
    const rowbytes::GammaMaps gamma = GammaFor(s);
    const bool mapped = gamma.table4 || gamma.table8;
    std::span<uint8_t> out(rowBuffer + 1, Rows(s).rowBytes);

    const adam7::RowPasses passes = adam7::PassesForRow(r);
    if (passes.count == 1 && adam7::kPasses[passes.pass[0]].columnStep == 1) {
        // A row of the last pass is a whole output row.
        const uint32_t p = passes.pass[0];
        if (const uint8_t* row = Rows(s).passRow[p]) {
            const size_t n = std::min(Rows(s).passRowBytes[p], Rows(s).rowBytes);
            if (!mapped) {
                std::memcpy(out.data(), row + 1, n);
            } else {
                std::memset(out.data(), 0, n);
                PlacePassRow(out, {row + 1, Rows(s).passRowBytes[p]}, bits, 0, 1, s->width, gamma);
            }
            GiveFreshPassBuffer(p, s, fresh);
        }
        return;
    }
    if (!mapped && bits % 8 == 0) {
        const uint8_t* rows[adam7::kPassCount];
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) rows[p] = Rows(s).passRow[p] ? Rows(s).passRow[p] + 1 : nullptr;
        if (MergeEvenRow(out, r, rows, Rows(s).passRowBytes, bits / 8, s->width)) {
            for (uint32_t i = 0; i < passes.count; ++i) GiveFreshPassBuffer(passes.pass[i], s, fresh);
            return;
        }
    }
    std::memset(out.data(), 0, out.size());
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        const uint8_t* row = Rows(s).passRow[p];
        if (!row) continue;
        const adam7::Pass& geometry = adam7::kPasses[p];
        PlacePassRow(out, {row + 1, Rows(s).passRowBytes[p]}, bits, geometry.firstColumn, geometry.columnStep, s->width,
                     gamma);
        GiveFreshPassBuffer(p, s, fresh);
    }
}

InterlacedRow FetchInterlacedRow(uint32_t r, uint8_t* rowBuffer, StreamState* s) {
    const adam7::RowPasses passes = adam7::PassesForRow(r);

    // Fresh buffers for handed-over passes are taken before any pass is read, so a
    // refused allocation leaves every counter and buffer as it was and the next call
    // fetches this row again.
    uint8_t* fresh[adam7::kPassCount] = {};
    auto releaseFresh = [&fresh] {
        for (uint8_t*& b : fresh) HeapFree(b);
    };
    if (UsesHandover(s)) {
        for (uint32_t i = 0; i < passes.count; ++i) {
            const uint32_t p = passes.pass[i];
            if (Rows(s).passRowBytes[p] == 0) continue;
            fresh[p] = HeapAllocateBytes(uint64_t{Rows(s).passRowBytes[p]} + 1);
            if (!fresh[p]) {
                releaseFresh();
                return InterlacedRow::NoMemory;
            }
        }
    }

    InterlacedRow result = InterlacedRow::Assembled;
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        if (FetchPassRow(p, s))
            ++s->save.passRowIndex[p];
        else
            result = InterlacedRow::Incomplete;  // every listed pass is still attempted
    }
    AssembleInterlacedRow(r, rowBuffer, s, fresh);
    releaseFresh();  // passes whose fetch failed keep their buffer
    return result;
}
