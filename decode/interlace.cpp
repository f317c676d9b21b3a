#include "decode/interlace.h"

#include <algorithm>
#include <cstring>

#include "decode/kernels/place.h"
#include "decode/row_state.h"
#include "png/image_info.h"

namespace {

constexpr uint8_t kEmptyPassRow[1] = {0};  // the filter byte a pass without pixels would have

rowbytes::GammaMaps GammaFor(const StreamState* s) {
    if (!GammaApplies(s)) return {};
    return {s->gammaTable4, s->gammaTable8};
}

// A row of the last pass is a whole output row.
bool IsWholeRow(const adam7::RowPasses& passes) {
    return passes.count == 1 && adam7::kPasses[passes.pass[0]].columnStep == 1;
}

}  // namespace

RowOutcome FetchPassRow(uint32_t p, StreamState* s, PassRowPointers rows) {
    RowSource& source = Rows(s).source[p];
    if (source.RowBytes() == 0) {
        rows[p] = kEmptyPassRow;
        return RowOutcome::Fetched;
    }
    if (!s->inflated) return RowOutcome::Missing;
    const FetchedRow f = source.Fetch(s, s->save.passRowIndex[p]);
    rows[p] = f.row;
    return f.outcome;
}

void AssembleInterlacedRow(uint32_t r, uint8_t* outData, const StreamState* s, const PassRowPointers rows) {
    const RowState& state = Rows(s);
    const uint32_t bits = StoredPixelBits(s->colorType, s->bitDepth);
    const rowbytes::GammaMaps gamma = GammaFor(s);
    const bool mapped = gamma.table4 || gamma.table8;
    std::span<uint8_t> out(outData, state.rowBytes);

    const adam7::RowPasses passes = adam7::PassesForRow(r);
    if (IsWholeRow(passes)) {
        const uint32_t p = passes.pass[0];
        if (const uint8_t* row = rows[p]) {
            const uint32_t passBytes = state.source[p].RowBytes();
            const size_t n = std::min(passBytes, state.rowBytes);
            if (!mapped) {
                std::memcpy(out.data(), row + 1, n);
            } else {
                std::memset(out.data(), 0, n);
                PlacePassRow(out, {row + 1, passBytes}, bits, 0, 1, s->width, gamma);
            }
        }
        return;
    }
    if (!mapped && bits % 8 == 0) {
        const uint8_t* data[adam7::kPassCount];
        uint32_t passBytes[adam7::kPassCount];
        for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
            data[p] = rows[p] ? rows[p] + 1 : nullptr;
            passBytes[p] = state.source[p].RowBytes();
        }
        if (MergeEvenRow(out, r, data, passBytes, bits / 8, s->width)) return;
    }
    std::memset(out.data(), 0, out.size());
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        const uint8_t* row = rows[p];
        if (!row) continue;
        const adam7::Pass& geometry = adam7::kPasses[p];
        PlacePassRow(out, {row + 1, state.source[p].RowBytes()}, bits, geometry.firstColumn, geometry.columnStep,
                     s->width, gamma);
    }
}

RowOutcome FetchInterlacedRow(uint32_t r, StreamState* s, const uint8_t** data) {
    const adam7::RowPasses passes = adam7::PassesForRow(r);
    PassRowPointers rows = {};
    RowOutcome outcome = RowOutcome::Fetched;
    for (uint32_t i = 0; i < passes.count; ++i) outcome = std::max(outcome, FetchPassRow(passes.pass[i], s, rows));
    // A row that did not come leaves every pass where it stood: a host that reads on
    // after the bail-out or the early end gets this row again from its own pass rows.
    // Passes are distinct within a row, so advancing them after all were fetched
    // changes nothing else.
    if (outcome != RowOutcome::Fetched) return outcome;
    for (uint32_t i = 0; i < passes.count; ++i) ++s->save.passRowIndex[passes.pass[i]];

    const RowState& state = Rows(s);
    const uint32_t last = passes.pass[0];
    if (IsWholeRow(passes) && !GammaApplies(s) && state.source[last].RowBytes() == state.rowBytes) {
        *data = rows[last] + 1;  // delivered as it stands, no copy
        return outcome;
    }
    AssembleInterlacedRow(r, state.rowBuffer + 1, s, rows);
    *data = state.rowBuffer + 1;
    return outcome;
}
