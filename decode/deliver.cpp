#include "decode/deliver.h"

#include <span>

#include "decode/interlace.h"
#include "decode/kernels/convert.h"
#include "decode/resume.h"
#include "decode/row_state.h"
#include "filter/host_calls.h"
#include "png/color_type.h"
#include "png/image_data_stream.h"

namespace {

bool IsRgb(const StreamState* s) { return HasColourSamples(s->colorType); }

// The row the save record names next. `*data`: the row's data bytes, when it came.
// ReadyToRead has made sure of the buffers and the decompressing stream.
RowOutcome FetchNextRow(StreamState* s, const uint8_t** data) {
    const uint32_t r = s->save.rowIndex;
    if (s->interlaceMethod != 0) return FetchInterlacedRow(r, s, data);
    s->save.passRowIndex[0] = r;
    const FetchedRow f = Rows(s).source[0].Fetch(s, r);
    if (f.outcome == RowOutcome::Fetched) *data = f.row + 1;
    return f.outcome;
}

bool NeedsConversion(const StreamState* s) {
    return HasAlpha(s->colorType) || s->bitDepth == kDepthSixteen || s->bitDepth == kDepthTwo;
}

// The layouts the host accepts: alpha apart, samples of 8 bits at most, 2-bit
// samples widened to 4 bits. The unfiltered row is left as it is (a later row is
// predicted from it): the conversion reads it and writes the delivered row buffer in
// the same pass, while the row is in the cache. Returns the data to deliver.
const uint8_t* ConvertForHost(const uint8_t* data, StreamState* s) {
    if (!NeedsConversion(s)) return data;
    RowState& r = Rows(s);
    uint8_t* out = r.rowBuffer + 1;
    const std::span<const uint8_t> src(data, r.rowBytes);
    const std::span<uint8_t> dst(out, r.rowBytes);
    const bool rgb = IsRgb(s);
    if (HasAlpha(s->colorType)) {
        const std::span<uint8_t> alpha(r.alphaRow, s->width);
        if (s->bitDepth == kDepthSixteen)
            SplitAlphaHighBytesRow(src, dst, alpha, s->width, rgb);
        else
            SplitAlphaRow(src, dst, alpha, s->width, s->bitDepth, rgb);
    } else if (s->bitDepth == kDepthSixteen) {
        KeepHighBytesRow(src, dst, (rgb ? 3 : 1) * uint64_t{s->width});
    } else if (s->bitDepth == kDepthTwo) {
        // The delivered row buffer has room for twice the stored bytes.
        const uint64_t sourceBytes = (uint64_t{s->width} + 3) / 4;
        const std::span<uint8_t> wide(out, size_t{r.rowBytes} * 2);
        const bool palette = s->colorType == kColorIndexed;
        if (data == out)
            WidenTwoBitRow(wide, sourceBytes, palette);
        else
            WidenTwoBitRow(src, sourceBytes, wide, palette);
    }
    return out;
}

void HandToHost(const FilterInstance* in, const uint8_t* data, const uint8_t* alpha) {
    const StreamState* s = &in->state;
    if (!HasAlpha(s->colorType))
        hostcall::PutScanLine(in, data);
    else
        hostcall::PutAlphaScanLine(in, data, alpha, IsRgb(s) ? kAlphaFormatRgb : kAlphaFormatGrey);
}

// Rows until the host's break routine ends the call or a row does not come. The
// policy on each row's outcome is decided here, and only here:
//   Fetched     the row goes to the host, whose break answer says whether the call
//               goes on;
//   Missing     the data end before the row: an early end, told with break code 2
//               whatever the host answers to it. The call ends and keeps no rows: no
//               repeat of a later call can need them. Before the first row nothing
//               came at all, which is no early end but a failure:
//   ReadFailed  nothing of the row goes to the host, and the call ends with a
//               bail-out; it keeps its rows, for a repeat of the next call.
// Once every row went, the host is told so again until it ends the call.
// Plain and interlaced rows meet the same policy; what differs is how an outcome
// comes about. A plain row is one stored row. An interlaced row has every pass on
// it fetched, also after one did not come; a row not delivered advances none of
// them, and the worst of their outcomes is the row's, so a failed read outweighs
// data that end.
// Returns whether the call keeps its previous rows.
bool DeliverRows(FilterInstance* in) {
    StreamState* s = &in->state;
    for (;;) {
        if (s->save.rowIndex >= s->height) {
            if (hostcall::PutBreak(in, kBreakNoMoreRows) != 0) return true;
            continue;
        }
        const uint8_t* data = nullptr;
        switch (FetchNextRow(s, &data)) {
            case RowOutcome::Fetched:
                ++s->save.rowIndex;
                HandToHost(in, ConvertForHost(data, s), Rows(s).alphaRow);
                if (hostcall::PutBreak(in, kBreakRowDone) != 0) return true;
                break;
            case RowOutcome::Missing:
                if (s->save.rowIndex != 0) {
                    hostcall::PutBreak(in, kBreakNoMoreRows);
                    return false;
                }
                [[fallthrough]];
            case RowOutcome::ReadFailed:
                hostcall::BailOut(in);
                return true;
        }
    }
}

}  // namespace

bool ReadyToRead(const StreamState* s) {
    // A non-interlaced row is unfiltered as pass 0, so both lengths must agree.
    return Rows(s).rowsReady && s->inflated && s->imageDataFound && Rows(s).rowBuffer &&
           (s->interlaceMethod != 0 || Rows(s).source[0].RowBytes() == Rows(s).rowBytes);
}

void ServeReadCall(HostIo* stream, FilterInstance* instance) {
    StreamState* s = &instance->state;
    if (!ReadyToRead(s)) {
        hostcall::PutBreak(instance, kBreakNoMoreRows);
        return;
    }
    s->hostIo = stream;
    ResumeImageDataPosition(s);
    if (!RestorePreviousRows(s)) {  // the rows a repeated call predicts from could not be read again
        hostcall::BailOut(instance);
        ++s->save.readCount;
        return;
    }

    const bool keepRows = DeliverRows(instance);
    if (keepRows && s->save.rowIndex < s->height && !SavePreviousRows(s)) hostcall::BailOut(instance);
    ++s->save.readCount;
}
