#include "decode/deliver.h"

#include <cstring>

#include "decode/interlace.h"
#include "decode/kernels/convert.h"
#include "decode/resume.h"
#include "decode/row_buffers.h"
#include "decode/stored_row.h"
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/color_type.h"
#include "png/image_data_stream.h"
#include "decode/row_state.h"

namespace {

enum class RowStatus { Ready, NoRow, Error };

bool IsRgb(const StreamState* s) { return HasColourSamples(s->colorType); }

// The plain and the interlaced row, each with its own failures: a read error ends a
// plain image with a bail-out, an interlaced one early.
RowStatus FetchNextRow(StreamState* s) {
    const uint32_t r = s->save.rowIndex;
    if (s->interlaceMethod != 0) {
        switch (FetchInterlacedRow(r, Rows(s).rowBuffer, s)) {
            case InterlacedRow::Assembled: return RowStatus::Ready;
            case InterlacedRow::Incomplete: return RowStatus::NoRow;
            case InterlacedRow::NoMemory: return RowStatus::Error;
        }
    }
    s->save.passRowIndex[0] = r;
    if (!Rows(s).rowBuffer || !s->inflated) return RowStatus::Error;
    switch (FetchStoredRow(s, 0, r, {Rows(s).rowBuffer, Rows(s).prevRow}, s->paletteClamp != 0)) {
        case StoredRow::Fetched: return RowStatus::Ready;
        case StoredRow::Missing: return RowStatus::NoRow;
        case StoredRow::ReadFailed: return RowStatus::Error;
    }
    return RowStatus::Error;
}

// Buffers the row needs, taken before it is fetched, so that a refusal leaves the
// row to be fetched again by the next call.
struct RowBuffers {
    uint8_t* freshRow = nullptr;  // the next row's buffer, when this one is handed over
};
bool TakeRowBuffers(StreamState* s, RowBuffers* b) {
    if (s->interlaceMethod == 0 && UsesHandover(s)) {
        b->freshRow = HeapAllocateBytes(uint64_t{Rows(s).rowBytes} + 1);
        if (!b->freshRow) return false;
    }
    if (HasAlpha(s->colorType)) {
        HeapFree(Rows(s).alphaRow);
        Rows(s).alphaRow = HeapAllocateBytes(s->width);
        if (!Rows(s).alphaRow) {
            HeapFree(b->freshRow);
            return false;
        }
    }
    return true;
}

// The layouts the host accepts: alpha apart, samples of 8 bits at most, 2-bit
// samples widened to 4 bits.
void ConvertForHost(uint8_t* data, StreamState* s) {
    if (HasAlpha(s->colorType))
        SplitAlphaRow({data, Rows(s).rowBytes}, {Rows(s).alphaRow, s->width}, s->width, s->bitDepth, IsRgb(s));
    if (s->bitDepth == kDepthSixteen) {
        KeepHighBytesRow({data, Rows(s).rowBytes}, (IsRgb(s) ? 3 : 1) * uint64_t{s->width});
    } else if (s->bitDepth == kDepthTwo) {
        // The 2-bit row buffer has room for twice its stored bytes.
        const uint64_t sourceBytes = (uint64_t{s->width} + 3) / 4;
        WidenTwoBitRow({data, size_t{Rows(s).rowBytes} * 2}, sourceBytes, s->colorType == kColorIndexed);
    }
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
    return Rows(s).rowsReady && s->inflated && s->imageDataOffset != 0 && Rows(s).rowBuffer &&
           (s->interlaceMethod != 0 || Rows(s).passRowBytes[0] == Rows(s).rowBytes);
}

Delivery DeliverRow(FilterInstance* in) {
    StreamState* s = &in->state;
    if (s->save.rowIndex >= s->height) return {RowOutcome::NoMoreRows, hostcall::PutBreak(in, kBreakNoMoreRows)};

    RowBuffers buffers;
    if (!TakeRowBuffers(s, &buffers)) return {RowOutcome::Failed, 0};

    const RowStatus status = FetchNextRow(s);
    if (status != RowStatus::Ready) {
        HeapFree(buffers.freshRow);
        HeapFree(Rows(s).alphaRow);
        if (status == RowStatus::Error || s->save.rowIndex == 0) return {RowOutcome::Failed, 0};  // nothing sent
        return {RowOutcome::EarlyEnd, hostcall::PutBreak(in, kBreakNoMoreRows)};
    }
    ++s->save.rowIndex;

    uint8_t* data = Rows(s).rowBuffer + 1;
    ConvertForHost(data, s);
    HandToHost(in, data, Rows(s).alphaRow);
    HeapFree(Rows(s).alphaRow);
    GiveFreshBuffer(Rows(s).rowBuffer, Rows(s).prevRow, buffers.freshRow);
    HeapFree(buffers.freshRow);  // none is left: a handed-over row always takes it
    return {RowOutcome::Delivered, hostcall::PutBreak(in, kBreakRowDone)};
}

void ReadRows(HostIo* stream, FilterInstance* instance) {
    StreamState* s = &instance->state;
    if (!ReadyToRead(s) || s->save.readCount >= kRowCacheSize) {
        hostcall::PutBreak(instance, kBreakNoMoreRows);
        return;
    }
    s->hostIo = stream;
    ResumeImageDataPosition(s);
    if (s->save.readCount > 0) RestorePreviousRows(s);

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
    return;
}
