#include "png/image_data_stream.h"

#include <algorithm>
#include <cstring>

#include "filter/heap.h"
#include "filter/host_calls.h"
#include "png/byte_order.h"
#include "png/chunk_types.h"
#include "png/image_data_stream_state.h"

// Positions are the host's 32-bit ones. Sums and comparisons are made in 64 bits so
// that no length from the file can make a read longer than the caller's buffer; a
// chunk claimed to run past 4 GiB ends, for this stream, at the last position.

namespace {

ImageDataStream* Self(HostIo* io) { return reinterpret_cast<ImageDataStream*>(io); }

uint32_t EndOf(uint32_t start, uint32_t length) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + length, UINT32_MAX));
}

// Relative seeks carry a signed 32-bit offset: longer distances go in steps.
int32_t SeekForward(HostIo* base, uint64_t distance) {
    int32_t result = kIoOk;
    do {
        const uint64_t step = std::min<uint64_t>(distance, INT32_MAX);
        result = io::Seek(base, kSeekRelative, static_cast<int32_t>(step));
        distance -= step;
    } while (result == kIoOk && distance != 0);
    return result;
}

struct IdatHeader {
    int32_t status;  // the read's result
    bool whole;
    uint32_t length;
    uint32_t type;
};

IdatHeader ReadHeader(HostIo* base) {
    uint8_t bytes[kChunkHeaderSize];
    uint32_t got = 0;
    IdatHeader h{};
    h.status = io::ReadFull(base, bytes, kChunkHeaderSize, &got);
    h.whole = got >= kChunkHeaderSize;
    if (h.whole) {
        h.length = LoadBe32(bytes);
        h.type = LoadBe32(bytes + 4);
    }
    return h;
}

// The joined data end here, or the next header could not be had: the header read
// and the CRC seek have moved the base past where the stream says it stands, so it
// goes back there, or a later relative seek back would land off by those bytes.
int32_t StayAtBasePosition(ImageDataStream* d) {
    const int32_t r = io::Seek(d->baseIo, kSeekAbsolute, static_cast<int32_t>(d->basePosition));
    d->baseLost = r != kIoOk;
    return r;
}

// Every move of the stream is relative to where the base stands, so after a failure
// the base is put back first; 0, or the failure of that seek.
int32_t Regain(ImageDataStream* d) { return d->baseLost ? StayAtBasePosition(d) : kIoOk; }

// A base seek's result: a failure leaves the base lost.
int32_t Moved(ImageDataStream* d, int32_t result) {
    if (result != kIoOk) d->baseLost = true;
    return result;
}

// What a header that could not be had ends the stream with: the host's failure, told
// as it came, or the end of the joined data.
int32_t EndAtHeader(ImageDataStream* d, const IdatHeader& h) {
    StayAtBasePosition(d);
    return io::Failed(h.status) ? h.status : kIoEnd;
}

// Where the next chunk's data start when the base stands at the current one's end.
uint32_t NextDataStart(const ImageDataStream* d) { return EndOf(d->chunkEnd, kChunkCrcSize + kChunkHeaderSize); }

IdatChunkMark* MarksOf(ChunkMarks& k) { return k.heap ? k.heap : k.local; }
const IdatChunkMark* MarksOf(const ChunkMarks& k) { return k.heap ? k.heap : k.local; }
uint32_t Capacity(const ChunkMarks& k) { return k.heap ? k.heapCapacity : kLocalChunkMarks; }

// Twice the room, on the heap, while it gives some and up to kMaxIndexedChunks.
bool Grow(ChunkMarks& k) {
    const uint32_t capacity = Capacity(k);
    const uint32_t grown = std::min(2 * capacity, kMaxIndexedChunks);
    auto* heap = capacity < kMaxIndexedChunks ? static_cast<IdatChunkMark*>(HeapAllocate(sizeof(IdatChunkMark) * grown))
                                              : nullptr;
    if (!heap) {
        k.full = true;
        return false;
    }
    std::memcpy(heap, MarksOf(k), sizeof(IdatChunkMark) * k.count);
    HeapRelease(k.heap);
    k.heap = heap;
    k.heapCapacity = grown;
    return true;
}

// Room by letting go of the older chunks' marks off the stride, those that left the
// last kDenseRecentChunks (up to `newest`) since the last time first; the stride
// doubles only when that is not enough.
void Thin(ChunkMarks& k, uint32_t newest) {
    IdatChunkMark* marks = MarksOf(k);
    for (;;) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < k.count; ++i)
            if (newest - marks[i].ordinal < kDenseRecentChunks || marks[i].ordinal % k.stride == 0)
                marks[kept++] = marks[i];
        k.count = kept;
        if (k.count < Capacity(k) || k.stride >= (1u << 31)) return;
        k.stride *= 2;
    }
}

// Empty chunks hold no position to come back to, and the first chunk is always
// reached through its header, so neither is marked. Joined positions must rise, or a
// search could pick a chunk that does not hold its target.
void Mark(ChunkMarks& k, const IdatChunkMark& m) {
    if (k.closed || m.ordinal == 0 || m.length == 0) return;
    if (k.count != 0 && m.joinedStart <= MarksOf(k)[k.count - 1].joinedStart) {
        k.closed = true;
        return;
    }
    if (k.count == Capacity(k) && (k.full || !Grow(k))) Thin(k, m.ordinal);
    if (k.count < Capacity(k)) MarksOf(k)[k.count++] = m;
}

// Notes the chunk just entered (joinedPosition at its start). Marks are taken only of
// chunks met for the first time, so they stay in the order of the data.
void Remember(ImageDataStream* d) {
    if (d->chunkOrdinal < d->chunksSeen) return;
    d->chunksSeen = d->chunkOrdinal + 1;  // below 2^32: every chunk takes 12 bytes of a 32-bit file
    Mark(d->marks, {d->chunkOrdinal, d->chunkDataStart, d->joinedPosition, d->chunkEnd - d->chunkDataStart});
}

// Enters the chunk whose data starts where the base now stands, `expected` by the
// moves that brought it there. A tell that fails is told, but the stream stays in
// step at the expected place.
int32_t EnterChunk(ImageDataStream* d, uint32_t length, uint32_t ordinal, uint32_t expected) {
    const int32_t told = io::Tell(d->baseIo, &d->chunkDataStart);
    if (told != kIoOk) d->chunkDataStart = expected;
    d->basePosition = d->chunkDataStart;
    d->chunkEnd = EndOf(d->chunkDataStart, length);
    d->chunkOrdinal = ordinal;
    if (told == kIoOk) Remember(d);  // a position not told is no place to come back to
    return told;
}

// The marked chunk that starts last at or before `target`.
bool NearestBefore(const ImageDataStream* d, uint64_t target, IdatChunkMark* found) {
    const IdatChunkMark* begin = MarksOf(d->marks);
    const IdatChunkMark* after = std::upper_bound(
        begin, begin + d->marks.count, target, [](uint64_t t, const IdatChunkMark& m) { return t < m.joinedStart; });
    if (after == begin) return false;
    *found = after[-1];
    return true;
}

int32_t SeekRelative(ImageDataStream* d, int64_t offset);

int32_t SeekFromFirst(ImageDataStream* d, uint64_t target) {
    const uint32_t firstHeader = d->firstDataStart - kChunkHeaderSize;
    const int32_t sought = io::Seek(d->baseIo, kSeekAbsolute, static_cast<int32_t>(firstHeader));
    d->baseLost = sought != kIoOk;
    if (sought != kIoOk) return sought;
    const IdatHeader h = ReadHeader(d->baseIo);
    if (h.status != kIoOk || !h.whole || h.type != kChunkIDAT) return EndAtHeader(d, h);
    d->joinedPosition = 0;
    const int32_t told = EnterChunk(d, h.length, 0, d->firstDataStart);
    if (told != kIoOk) return told;
    return SeekRelative(d, static_cast<int64_t>(target));
}

// A target before the current chunk: one absolute seek into the nearest chunk walked
// before, and a walk on from its end only when the target lies past it.
int32_t SeekBack(ImageDataStream* d, uint64_t target) {
    IdatChunkMark m;
    if (!NearestBefore(d, target, &m)) return SeekFromFirst(d, target);
    const uint64_t into = target - m.joinedStart;
    const uint32_t inChunk = static_cast<uint32_t>(std::min<uint64_t>(into, m.length));
    const uint32_t at = m.dataStart + inChunk;  // within the chunk, so within 32 bits
    const int32_t result = io::Seek(d->baseIo, kSeekAbsolute, static_cast<int32_t>(at));
    d->chunkOrdinal = m.ordinal;
    d->chunkDataStart = m.dataStart;
    d->chunkEnd = m.dataStart + m.length;
    d->basePosition = at;
    d->joinedPosition = m.joinedStart + inChunk;
    d->baseLost = result != kIoOk;
    if (result != kIoOk || into == inChunk) return result;
    return SeekRelative(d, static_cast<int64_t>(into - inChunk));
}

// Absolute targets at or after the current chunk's start are reached from here. In
// the first chunk the walk starts at its header, as it always has: a first header
// that cannot be read is still the end of the data.
int32_t SeekTo(ImageDataStream* d, uint64_t target) {
    if (d->chunkOrdinal == 0) return SeekFromFirst(d, target);
    const uint64_t chunkJoinedStart = d->joinedPosition - (d->basePosition - d->chunkDataStart);
    if (target < chunkJoinedStart) return SeekBack(d, target);
    return SeekRelative(d, static_cast<int64_t>(target) - int64_t{d->joinedPosition});
}

int32_t SeekRelative(ImageDataStream* d, int64_t offset) {
    if (const int32_t regained = Regain(d); regained != kIoOk) return regained;
    if (offset <= 0) {
        if (int64_t{d->basePosition} + offset < int64_t{d->chunkDataStart}) {
            const int64_t target = int64_t{d->joinedPosition} + offset;
            if (target < 0) return kIoEnd;
            return SeekBack(d, static_cast<uint64_t>(target));
        }
        // Inside the chunk: the distance is below 2^32 and came as a 32-bit offset.
        const int32_t result = Moved(d, io::Seek(d->baseIo, kSeekRelative, static_cast<int32_t>(offset)));
        d->basePosition = static_cast<uint32_t>(d->basePosition + offset);
        d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + offset);
        return result;
    }
    int32_t result = kIoOk;
    for (;;) {
        if (result != kIoOk) return result;
        const uint64_t inChunk = d->chunkEnd - d->basePosition;
        if (static_cast<uint64_t>(offset) <= inChunk) {
            const int32_t seek = Moved(d, SeekForward(d->baseIo, static_cast<uint64_t>(offset)));
            if (seek != kIoOk) return seek;
            d->basePosition = static_cast<uint32_t>(d->basePosition + offset);
            d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + offset);
            return kIoOk;
        }
        if (inChunk != 0) {
            const int32_t skipped = Moved(d, SeekForward(d->baseIo, inChunk));
            if (skipped != kIoOk) return skipped;
            d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + inChunk);
            d->basePosition = d->chunkEnd;
            offset -= static_cast<int64_t>(inChunk);
        }
        const int32_t crc = Moved(d, io::Seek(d->baseIo, kSeekRelative, kChunkCrcSize));
        if (crc != kIoOk) return crc;
        const IdatHeader h = ReadHeader(d->baseIo);
        if (h.status != kIoOk || !h.whole || h.type != kChunkIDAT) return EndAtHeader(d, h);
        result = EnterChunk(d, h.length, d->chunkOrdinal + 1, NextDataStart(d));
        if (offset <= 0) return result;
    }
}

// A read that runs past the current chunk steps over its CRC into the next one. The
// end of the joined data, or a header that cannot be had, ends the read with the base
// put back where the stream says it stands.
int32_t EnterNextChunkOfRead(ImageDataStream* d) {
    const int32_t crc = Moved(d, io::Seek(d->baseIo, kSeekRelative, kChunkCrcSize));
    if (crc != kIoOk) return crc;
    const IdatHeader h = ReadHeader(d->baseIo);
    int32_t ended = kIoOk;
    if (h.status != kIoOk)
        ended = h.status;
    else if (!h.whole)
        ended = kIoEnd;
    else if (h.length & kChunkLengthBadBit)
        ended = kIoBadLength;
    else if (h.type != kChunkIDAT)
        ended = kIoEnd;
    if (ended != kIoOk) {
        StayAtBasePosition(d);
        return ended;
    }
    return EnterChunk(d, h.length, d->chunkOrdinal + 1, NextDataStart(d));
}

}  // namespace

int32_t InitImageDataStream(ImageDataStream* d, HostIo* hostIo, uint32_t chunkLength) {
    d->baseIo = hostIo;
    d->baseLost = false;
    const int32_t told = io::Tell(hostIo, &d->chunkDataStart);
    d->firstDataStart = d->chunkDataStart;
    d->basePosition = d->chunkDataStart;
    d->joinedPosition = 0;
    d->chunkEnd = EndOf(d->chunkDataStart, chunkLength);
    d->chunkOrdinal = 0;
    d->chunksSeen = 0;
    ReleaseChunkIndex(d);
    if (told == kIoOk) Remember(d);
    std::memcpy(&d->io, hostIo, sizeof(HostIo));
    d->io.close = ImageDataClose;
    d->io.read = ImageDataRead;
    d->io.seek = ImageDataSeek;
    d->io.tell = ImageDataTell;
    return told;
}

void ReleaseChunkIndex(ImageDataStream* d) {
    HeapRelease(d->marks.heap);
    d->marks.heap = nullptr;
    d->marks.heapCapacity = 0;
    d->marks.count = 0;
    d->marks.stride = 1;
    d->marks.full = false;
    d->marks.closed = false;
}

void ResumeImageDataPosition(ImageDataStream* d) {
    if (d->baseIo) StayAtBasePosition(d);  // a failure leaves the base lost, to be put back at its next use
}

int32_t ImageDataClose(HostIo*) { return kIoOk; }  // the host's file stream is not ours to close

int32_t ImageDataTell(HostIo* stream, uint32_t* position) {
    *position = Self(stream)->joinedPosition;
    return kIoOk;
}

int32_t ImageDataSeek(HostIo* stream, uint16_t mode, int32_t offset) {
    ImageDataStream* d = Self(stream);
    // Positions are unsigned 32-bit, as every stream of the host takes them.
    if (mode == kSeekAbsolute) return SeekTo(d, static_cast<uint32_t>(offset));
    if (mode == kSeekRelative) return SeekRelative(d, offset);
    return kIoOk;
}

int32_t ImageDataRead(HostIo* stream, void* buffer, uint32_t count, uint32_t* delivered) {
    ImageDataStream* d = Self(stream);
    *delivered = 0;
    if (static_cast<int32_t>(count) <= 0) return kIoOk;
    if (const int32_t regained = Regain(d); regained != kIoOk) return regained;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t left = count;
    auto take = [&](uint32_t n) {
        *delivered += n;
        d->basePosition += n;
        d->joinedPosition += n;
        out += n;
        left -= n;
    };

    int32_t result = kIoOk;
    while (left > 0) {
        if (result != kIoOk) return result;
        const uint32_t inChunk = d->chunkEnd - d->basePosition;
        if (left <= inChunk) {
            uint32_t n = 0;
            result = io::ReadFull(d->baseIo, out, left, &n);
            take(n);
            if (io::Failed(result) && n < left) d->baseLost = true;
            if (result == kIoOk && n < left) return kIoEnd;  // a base that stalls must not spin us
            continue;
        }
        // The request runs past this chunk. Its tail is read whole before the CRC is
        // stepped over, or the seek would land inside the data.
        if (d->basePosition != d->chunkEnd) {
            const uint32_t want = d->chunkEnd - d->basePosition;
            uint32_t n = 0;
            const int32_t r = io::ReadFull(d->baseIo, out, want, &n);
            take(n);
            if (io::Failed(r) && n < want) d->baseLost = true;
            if (n < want) return r != kIoOk ? r : kIoEnd;
        }
        result = EnterNextChunkOfRead(d);  // a failure ends the read at the loop's top
    }
    return result;
}

void SetUpImageData(FilterInstance* instance) {
    StreamState* s = &instance->state;
    ImageDataStream* d = &ImageDataOf(s);
    // Without the first chunk's position the data cannot be found again: no rows.
    if (InitImageDataStream(d, s->hostIo, s->chunkLength) != kIoOk) {
        hostcall::BailOut(instance);
        return;
    }
    s->imageDataFound = true;

    InflatedStreamParams params{};
    params.base = &d->io;
    params.mode = kInflateModeImage;
    if (io::OpenDerived(&d->io, &s->inflated, kDerivedInflate, &params) != kIoOk) hostcall::BailOut(instance);
}

void ReleaseImageData(StreamState* s) {
    if (s->inflated) {
        HostIo* inflated = s->inflated;
        s->inflated = nullptr;
        io::Close(inflated);
    }
    ReleaseChunkIndex(&ImageDataOf(s));
    s->imageDataFound = false;
}

void ResumeImageDataPosition(StreamState* s) { ResumeImageDataPosition(&ImageDataOf(s)); }
