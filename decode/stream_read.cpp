// Scanline delivery: one VwStreamRead call hands rows to the host until its break
// routine ends the call, and keeps the previous rows of each call's end in the row
// caches so that any earlier call can be repeated.
#include <cstring>

#include "decode/kernels/convert.h"
#include "decode/rows.h"
#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/image_data_stream.h"

namespace {

uint8_t* Allocate(uint64_t size) { return static_cast<uint8_t*>(HeapAllocate(size)); }

void Release(uint8_t*& block) {
    HeapRelease(block);
    block = nullptr;
}

// Puts back the previous rows as they stood at the end of call readCount - 1.
void RestorePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount - 1;
    if (s->interlaceMethod != 0) {
        for (int p = 0; p < kPassCount; ++p)
            if (s->passRowCache[p][k] && s->passPrevRow[p])
                std::memcpy(s->passPrevRow[p], s->passRowCache[p][k], size_t{s->passRowBytes[p]} + 1);
    } else if (s->rowCache[k] && s->prevRow) {
        std::memcpy(s->prevRow, s->rowCache[k], size_t{s->rowBytes} + 1);
    }
}

// Keeps the previous rows in cache entry readCount; false when an entry could not be
// allocated (the others are saved all the same).
bool SavePreviousRows(StreamState* s) {
    const uint32_t k = s->save.readCount;
    bool saved = true;
    if (s->rowCacheEnd <= k) s->rowCacheEnd = k + 1;
    auto save = [&saved](uint8_t*& entry, const uint8_t* row, size_t size) {
        if (!row) return;
        if (!entry) entry = Allocate(size);
        if (!entry) {
            saved = false;
            return;
        }
        std::memcpy(entry, row, size);
    };
    if (s->interlaceMethod != 0) {
        for (int p = 0; p < kPassCount; ++p)
            save(s->passRowCache[p][k], s->passPrevRow[p], size_t{s->passRowBytes[p]} + 1);
    } else {
        save(s->rowCache[k], s->prevRow, size_t{s->rowBytes} + 1);
    }
    return saved;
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
    return s->rowsReady && s->inflated && s->imageDataOffset != 0 && s->rowBuffer &&
           (s->interlaceMethod != 0 || s->passRowBytes[0] == s->rowBytes);
}

void SplitAlpha(uint8_t* rowBuffer, uint8_t* alphaRow, StreamState* s) {
    SplitAlphaRow({rowBuffer + 1, s->rowBytes}, {alphaRow, s->width}, s->width, s->bitDepth, IsRgb(s));
}

void WidenTwoBitSamples(uint8_t* rowBuffer, StreamState* s) {
    // The 2-bit row buffer has room for twice its stored bytes.
    const uint64_t sourceBytes = (uint64_t{s->width} + 3) / 4;
    WidenTwoBitRow({rowBuffer + 1, size_t{s->rowBytes} * 2}, sourceBytes, s->colorType == kColorIndexed);
}

uint32_t DeliverRow(FilterInstance* in) {
    StreamState* s = &in->state;
    if (s->save.rowIndex >= s->height) return hostcall::PutBreak(in, kBreakNoMoreRows);

    const bool interlaced = s->interlaceMethod != 0;
    const bool handover = UsesHandover(s);
    const bool alpha = HasAlpha(s->colorType);

    // Buffers the row needs are taken before it is fetched, so a refusal leaves the
    // row to be fetched again by the next call.
    uint8_t* freshRow = nullptr;
    if (!interlaced && handover) {
        freshRow = Allocate(uint64_t{s->rowBytes} + 1);
        if (!freshRow) return kRowError;
    }
    if (alpha) {
        Release(s->alphaRow);
        s->alphaRow = Allocate(s->width);
        if (!s->alphaRow) {
            Release(freshRow);
            return kRowError;
        }
    }

    const uint32_t r = FetchRow(s->save.rowIndex, s->rowBuffer, s);
    if (r != kRowReady) {
        Release(freshRow);
        Release(s->alphaRow);
        if (r != kNoRow) return r;
        if (s->save.rowIndex == 0) return kRowError;  // not even the first row: nothing sent
        hostcall::PutBreak(in, kBreakNoMoreRows);
        return kEarlyEnd;
    }

    uint8_t* row = s->rowBuffer;
    if (!interlaced) {
        if (handover) {
            if (s->prevRow != row) HeapRelease(s->prevRow);
            s->prevRow = row;
        } else if (s->prevRow) {
            std::memcpy(s->prevRow, row, size_t{s->rowBytes} + 1);  // before the row is rewritten
        }
    }
    ++s->save.rowIndex;

    if (alpha) SplitAlpha(row, s->alphaRow, s);
    if (s->bitDepth == kDepthSixteen)
        KeepHighBytesRow({row + 1, s->rowBytes}, (IsRgb(s) ? 3 : 1) * uint64_t{s->width});
    else if (s->bitDepth == kDepthTwo)
        WidenTwoBitSamples(row, s);

    HandToHost(in, row + 1, s->alphaRow);
    Release(s->alphaRow);
    if (freshRow) s->rowBuffer = freshRow;
    return hostcall::PutBreak(in, kBreakRowDone);
}

extern "C" uint16_t VwStreamRead(HostIo* stream, FilterInstance* instance) {
    StreamState* s = &instance->state;
    if (!ReadyToRead(s) || s->save.readCount >= kRowCacheSize) {
        hostcall::PutBreak(instance, kBreakNoMoreRows);
        return kStatusOk;
    }
    s->hostIo = stream;
    ResumeImageDataPosition(&s->imageData);
    if (s->save.readCount > 0) RestorePreviousRows(s);

    uint32_t result;
    do {
        result = DeliverRow(instance);
    } while (result == 0);

    if (result == kEarlyEnd) {
        ++s->save.readCount;
        return kStatusOk;
    }
    if (result & kFailureBit) hostcall::BailOut(instance);
    if (s->save.rowIndex < s->height && !SavePreviousRows(s)) hostcall::BailOut(instance);
    ++s->save.readCount;
    return kStatusOk;
}
