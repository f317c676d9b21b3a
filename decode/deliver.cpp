#include "decode/deliver.h"

#include <span>

#include "decode/interlace.h"
#include "decode/kernels/convert.h"
#include "decode/resume.h"
#include "decode/row_state.h"
#include "decode/stored_row.h"
#include "filter/host_calls.h"
#include "png/color_type.h"
#include "png/image_data_stream.h"

namespace {

enum class RowStatus { Ready, NoRow, Error };

bool IsRgb(const StreamState* s) { return HasColourSamples(s->colorType); }

// The plain and the interlaced row alike: a failed read of the host's stream is an
// error, told with a bail-out; data that end are an early end. `*data`: the row's
// data bytes. ReadyToRead has made sure of the buffers and the decompressing stream.
RowStatus FetchNextRow(StreamState* s, const uint8_t** data) {
    const uint32_t r = s->save.rowIndex;
    if (s->interlaceMethod != 0) {
        const InterlacedRow row = FetchInterlacedRow(r, s, data);
        if (row == InterlacedRow::Assembled) return RowStatus::Ready;
        return row == InterlacedRow::Failed ? RowStatus::Error : RowStatus::NoRow;
    }
    s->save.passRowIndex[0] = r;
    const FetchedRow f = FetchStoredRow(s, 0, r);
    switch (f.status) {
        case StoredRow::Fetched: *data = f.row + 1; return RowStatus::Ready;
        case StoredRow::Missing: return RowStatus::NoRow;
        case StoredRow::ReadFailed: return RowStatus::Error;
    }
    return RowStatus::Error;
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

}  // namespace

bool ReadyToRead(const StreamState* s) {
    // A non-interlaced row is unfiltered as pass 0, so both lengths must agree.
    return Rows(s).rowsReady && s->inflated && s->imageDataFound && Rows(s).rowBuffer &&
           (s->interlaceMethod != 0 || Rows(s).passRowBytes[0] == Rows(s).rowBytes);
}

Delivery DeliverRow(FilterInstance* in) {
    StreamState* s = &in->state;
    if (s->save.rowIndex >= s->height) return {RowOutcome::NoMoreRows, hostcall::PutBreak(in, kBreakNoMoreRows)};

    const uint8_t* data = nullptr;
    const RowStatus status = FetchNextRow(s, &data);
    if (status != RowStatus::Ready) {
        if (status == RowStatus::Error || s->save.rowIndex == 0) return {RowOutcome::Failed, 0};  // nothing sent
        return {RowOutcome::EarlyEnd, hostcall::PutBreak(in, kBreakNoMoreRows)};
    }
    ++s->save.rowIndex;
    HandToHost(in, ConvertForHost(data, s), Rows(s).alphaRow);
    return {RowOutcome::Delivered, hostcall::PutBreak(in, kBreakRowDone)};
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

    Delivery d;
    do {
        d = DeliverRow(instance);
    } while ((d.outcome == RowOutcome::Delivered || d.outcome == RowOutcome::NoMoreRows) && d.breakAnswer == 0);

    if (d.outcome == RowOutcome::EarlyEnd) {
        ++s->save.readCount;  // the cache entry of an early end is never needed
        return;
    }
    if (d.outcome == RowOutcome::Failed) hostcall::BailOut(instance);
    if (s->save.rowIndex < s->height && !SavePreviousRows(s)) hostcall::BailOut(instance);
    ++s->save.readCount;
}
