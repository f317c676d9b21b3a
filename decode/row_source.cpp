#include "decode/row_source.h"

#include <cassert>
#include <cstring>
#include <span>

#include "decode/kernels/convert.h"
#include "decode/kernels/unfilter.h"
#include "filter/heap.h"
#include "filter/host_calls.h"

namespace {

constexpr uint64_t kStreamOffsetLimit = uint64_t{1} << 32;

// The stream's offsets are 32-bit: a row that starts or ends beyond them cannot be
// read, and must not be read from a wrapped position.
bool RowsFitStream(uint64_t position, uint64_t count) {
    return count <= UINT32_MAX && position <= kStreamOffsetLimit - count;
}

}  // namespace

bool RowSource::SetUp(const PassLayout& layout) {
    Release();
    pass_ = layout.pass;
    rowBytes_ = layout.rowBytes;
    rowCount_ = layout.rowCount;
    dataOffset_ = layout.dataOffset;
    pixelBytes_ = layout.pixelBytes;
    entryOffset_ = layout.entryOffset;
    capacity_ = layout.stripRows;
    strip_ = HeapAllocateBytes(Stride() * capacity_);
    if (strip_) prevRow_ = HeapAllocateBytes(Stride());
    if (strip_ && prevRow_) return true;
    Release();
    return false;
}

void RowSource::Release() {
    HeapRelease(strip_);
    HeapRelease(prevRow_);
    *this = {};
}

bool RowSource::InStream(uint32_t index) const {
    const uint64_t offset = Stride() * index;  // below 2^64: both factors are at most 2^32
    return dataOffset_ <= UINT64_MAX - offset && RowsFitStream(dataOffset_ + offset, Stride());
}

const uint8_t* RowSource::RowBefore(uint32_t index) const {
    if (index == 0) return nullptr;
    if (Holds(index - 1)) return RowOf(index - 1);
    return prevFor_ == index ? prevRow_ : nullptr;
}

// A first row, a row the strip holds, or one whose row before is known.
bool RowSource::PredictorKnown(uint32_t index) const {
    return index == 0 || Holds(index) || RowBefore(index) != nullptr;
}

void RowSource::KeepRowBefore(uint32_t index, uint8_t* entry) const {
    if (const uint8_t* row = RowBefore(index)) std::memcpy(entry + entryOffset_, row, Stride());
}

// Reads `*rows` stored rows from `index` on into the strip. A strip that the stream
// cannot reach whole, or whose read comes short or fails, is read again as the one
// row alone, so that the rows before a fault are delivered and the fault is met
// where a row-by-row read meets it; *rows then says 1.
RowOutcome RowSource::ReadStrip(HostIo* inflated, uint32_t index, uint32_t* rows) {
    const uint64_t offset = Stride() * index;  // below 2^64: both factors are at most 2^32
    if (dataOffset_ > UINT64_MAX - offset) return RowOutcome::Missing;
    for (;; *rows = 1) {
        const uint64_t count = Stride() * *rows;
        if (!RowsFitStream(dataOffset_ + offset, count)) {
            if (*rows == 1) return RowOutcome::Missing;
            continue;
        }
        // A row read after a failed seek would come from wherever the stream stood.
        const int32_t seek =
            io::Seek(inflated, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(dataOffset_ + offset)));
        if (seek != kIoOk) return io::Failed(seek) ? RowOutcome::ReadFailed : RowOutcome::Missing;
        uint32_t delivered = 0;
        const int32_t rc = io::ReadFull(inflated, strip_, static_cast<uint32_t>(count), &delivered);
        if (rc == kIoOk && delivered == count) return RowOutcome::Fetched;
        if (*rows > 1) continue;
        return rc == kIoEnd || rc == kIoOk ? RowOutcome::Missing : RowOutcome::ReadFailed;
    }
}

FetchedRow RowSource::Fetch(const StreamState* s, uint32_t index) {
    if (Holds(index)) return {RowOutcome::Fetched, RowOf(index)};
    if (!strip_ || !prevRow_) return {RowOutcome::Missing, nullptr};

    // The row above the strip's first: the last row of the strip it follows, or the
    // row a restore put back.
    if (index > 0 && Holds(index - 1)) {
        std::memcpy(prevRow_, RowOf(index - 1), Stride());
        prevFor_ = index;
    }
    count_ = 0;
    if (index > 0 && prevFor_ != index) return {RowOutcome::Missing, nullptr};

    const bool clampPalette = s->interlaceMethod == 0 && s->paletteClamp != 0;
    uint32_t rows = clampPalette ? 1 : capacity_;
    if (index < rowCount_ && rowCount_ - index < rows) rows = rowCount_ - index;
    const RowOutcome read = ReadStrip(s->inflated, index, &rows);
    if (read != RowOutcome::Fetched) return {read, nullptr};

    UnfilterStrip(strip_, Stride(), rows, index == 0 ? nullptr : prevRow_ + 1, rowBytes_, pixelBytes_);
    if (clampPalette) ClampPaletteRow({strip_ + 1, rowBytes_}, s->bitDepth, s->paletteCount);
    first_ = index;
    count_ = rows;
    assert(Consistent());
    return {RowOutcome::Fetched, strip_};
}

// The nearest known row before `index`, as the pass row it predicts (0: none, the
// pass decodes from its first row): an entry's row is put in place; the strip and
// the row kept before it are in place already.
uint32_t RowSource::PutNearestRowBefore(uint32_t index, const RowCache& cache) {
    uint32_t best = 0;
    const uint8_t* entry = cache.Nearest(pass_, index, &best);
    const uint32_t afterStrip = first_ + count_;  // no overflow: a strip's rows lie within 32-bit positions
    if (count_ != 0 && afterStrip <= index && afterStrip > best) {
        best = afterStrip;
        entry = nullptr;
    }
    if (prevFor_ <= index && prevFor_ > best) {
        best = prevFor_;
        entry = nullptr;
    }
    if (entry) {
        std::memcpy(prevRow_, entry + entryOffset_, Stride());
        prevFor_ = best;
    }
    return best;
}

bool RowSource::RestoreBefore(const StreamState* s, uint32_t index, const RowCache& cache) {
    // A row with nothing to predict it from, or whose fetch fails without a read.
    if (index >= rowCount_ || !prevRow_ || PredictorKnown(index) || !InStream(index)) return true;
    for (uint32_t i = PutNearestRowBefore(index, cache); i < index; ++i)
        if (Fetch(s, i).outcome != RowOutcome::Fetched) return false;
    assert(Consistent());
    return true;
}

bool RowSource::Consistent() const {
    if (count_ > capacity_ || (count_ != 0 && !strip_)) return false;
    if (prevFor_ == 0) return true;
    if (!prevRow_) return false;
    return !Holds(prevFor_ - 1) || std::memcmp(prevRow_, RowOf(prevFor_ - 1), Stride()) == 0;
}
