#include "png/image_data_stream.h"

#include <algorithm>
#include <cstring>

#include "filter/host_calls.h"
#include "png/byte_order.h"
#include "png/chunk_types.h"

// Positions are the host's 32-bit ones. Sums and comparisons are made in 64 bits so
// that no length from the file can make a read longer than the caller's buffer; a
// chunk claimed to run past 4 GiB ends, for this stream, at the last position.

namespace {

constexpr uint32_t kOpenDerivedOne = 1;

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
    h.status = io::Read(base, bytes, kChunkHeaderSize, &got);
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
void StayAtBasePosition(ImageDataStream* d) {
    io::Seek(d->baseIo, kSeekAbsolute, static_cast<int32_t>(d->basePosition));
}

// Enters the chunk whose data starts where the base now stands.
int32_t EnterChunk(ImageDataStream* d, uint32_t length) {
    const int32_t told = io::Tell(d->baseIo, &d->chunkDataStart);
    d->basePosition = d->chunkDataStart;
    d->chunkEnd = EndOf(d->chunkDataStart, length);
    return told;
}

int32_t SeekRelative(ImageDataStream* d, int64_t offset);

int32_t SeekAbsolute(ImageDataStream* d, uint64_t target) {
    io::Seek(d->baseIo, kSeekAbsolute, static_cast<int32_t>(d->firstDataStart - kChunkHeaderSize));
    const IdatHeader h = ReadHeader(d->baseIo);
    if (h.status != kIoOk || !h.whole || h.type != kChunkIDAT) {
        StayAtBasePosition(d);
        return kIoEnd;
    }
    EnterChunk(d, h.length);
    d->joinedPosition = 0;
    return SeekRelative(d, static_cast<int64_t>(target));
}

int32_t SeekRelative(ImageDataStream* d, int64_t offset) {
    if (offset <= 0) {
        if (int64_t{d->basePosition} + offset < int64_t{d->chunkDataStart}) {
            // Before the current chunk: the walk starts again at the first IDAT header.
            const int64_t target = int64_t{d->joinedPosition} + offset;
            if (target < 0) return kIoEnd;
            return SeekAbsolute(d, static_cast<uint64_t>(target));
        }
        // Inside the chunk: the distance is below 2^32 and came as a 32-bit offset.
        const int32_t result = io::Seek(d->baseIo, kSeekRelative, static_cast<int32_t>(offset));
        d->basePosition = static_cast<uint32_t>(d->basePosition + offset);
        d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + offset);
        return result;
    }
    int32_t result = kIoOk;
    for (;;) {
        if (result != kIoOk) return result;
        const uint64_t inChunk = d->chunkEnd - d->basePosition;
        if (static_cast<uint64_t>(offset) <= inChunk) {
            const int32_t seek = SeekForward(d->baseIo, static_cast<uint64_t>(offset));
            if (seek != kIoOk) return seek;
            d->basePosition = static_cast<uint32_t>(d->basePosition + offset);
            d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + offset);
            return kIoOk;
        }
        if (inChunk != 0) {
            SeekForward(d->baseIo, inChunk);
            d->joinedPosition = static_cast<uint32_t>(d->joinedPosition + inChunk);
            d->basePosition = d->chunkEnd;
            offset -= static_cast<int64_t>(inChunk);
        }
        io::Seek(d->baseIo, kSeekRelative, kChunkCrcSize);
        const IdatHeader h = ReadHeader(d->baseIo);
        if (h.status != kIoOk || !h.whole || h.type != kChunkIDAT) {
            StayAtBasePosition(d);
            return kIoEnd;
        }
        result = EnterChunk(d, h.length);
        if (offset <= 0) return result;
    }
}

}  // namespace

void InitImageDataStream(ImageDataStream* d, HostIo* hostIo, uint32_t chunkLength) {
    d->baseIo = hostIo;
    io::Tell(hostIo, &d->chunkDataStart);
    d->firstDataStart = d->chunkDataStart;
    d->basePosition = d->chunkDataStart;
    d->joinedPosition = 0;
    d->chunkEnd = EndOf(d->chunkDataStart, chunkLength);
    std::memcpy(&d->io, hostIo, sizeof(HostIo));
    d->io.close = ImageDataClose;
    d->io.read = ImageDataRead;
    d->io.seek = ImageDataSeek;
    d->io.tell = ImageDataTell;
}

void ResumeImageDataPosition(ImageDataStream* d) {
    if (d->baseIo) StayAtBasePosition(d);
}

int32_t ImageDataClose(HostIo*) { return kIoOk; }  // the host's file stream is not ours to close

int32_t ImageDataTell(HostIo* stream, uint32_t* position) {
    *position = Self(stream)->joinedPosition;
    return kIoOk;
}

int32_t ImageDataSeek(HostIo* stream, uint16_t mode, int32_t offset) {
    ImageDataStream* d = Self(stream);
    if (mode == kSeekAbsolute) {
        if (offset < 0) return kIoEnd;
        return SeekAbsolute(d, static_cast<uint64_t>(offset));
    }
    if (mode == kSeekRelative) return SeekRelative(d, offset);
    return kIoOk;
}

int32_t ImageDataRead(HostIo* stream, void* buffer, uint32_t count, uint32_t* delivered) {
    ImageDataStream* d = Self(stream);
    *delivered = 0;
    if (static_cast<int32_t>(count) <= 0) return kIoOk;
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
            result = io::Read(d->baseIo, out, left, &n);
            take(std::min(n, left));
            if (result == kIoOk && n == 0) return kIoEnd;  // a base that stalls must not spin us
            continue;
        }
        // The request runs past this chunk. Its tail is read whole before the CRC is
        // stepped over, or the seek would land inside the data.
        while (d->basePosition != d->chunkEnd) {
            const uint32_t want = d->chunkEnd - d->basePosition;
            uint32_t n = 0;
            const int32_t r = io::Read(d->baseIo, out, want, &n);
            take(std::min(n, want));
            if (d->basePosition == d->chunkEnd) break;
            if (r != kIoOk) return r;
            if (n == 0) return kIoEnd;
        }
        io::Seek(d->baseIo, kSeekRelative, kChunkCrcSize);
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
        result = EnterChunk(d, h.length);
    }
    return result;
}

void SetUpImageData(FilterInstance* instance) {
    StreamState* s = &instance->state;
    ImageDataStream* d = &s->imageData;
    InitImageDataStream(d, s->hostIo, s->chunkLength);
    s->imageDataOffset = d->chunkDataStart - kChunkHeaderSize;

    InflatedStreamParams params{};
    params.base = &d->io;
    params.mode = kInflateModeImage;
    int32_t opened = kIoBadLength;
    if (d->io.openDerived) opened = d->io.openDerived(&s->inflated, kDerivedInflate, &params, kOpenDerivedOne);
    if (opened != kIoOk) {
        s->inflated = nullptr;
        hostcall::BailOut(instance);
    }
}

void ReleaseImageData(StreamState* s) {
    if (s->inflated) {
        HostIo* inflated = s->inflated;
        s->inflated = nullptr;
        io::Close(inflated);
    }
    s->imageDataOffset = 0;
}
