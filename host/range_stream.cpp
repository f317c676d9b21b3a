// Kind 8: the bytes of a base stream from start to end, read only through the base's
// own slots. Positions are counted from the range's start.
#include <algorithm>
#include <atomic>
#include <utility>

#include "host/streams.h"
#include "host/inflate_stream.h"

namespace {

std::atomic<int64_t> liveDerived{0};
thread_local uint32_t defaultReadCap = 0;  // per thread, as the inflate stream's knobs

struct RangeStream {
    HostIo io;
    HostIo* base;
    uint64_t start;
    uint64_t length;
    uint64_t position = 0;
    uint32_t readCap = 0;  // most bytes one read delivers (0: as asked)
};

RangeStream* Self(HostIo* io) { return reinterpret_cast<RangeStream*>(io); }

int32_t RangeClose(HostIo* io) {
    delete Self(io);
    --liveDerived;
    return 0;
}

int32_t RangeRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    RangeStream* s = Self(io);
    *delivered = 0;
    if (count == 0) return 0;
    if (s->position >= s->length) return kIoEnd;
    uint64_t want = std::min<uint64_t>(count, s->length - s->position);
    if (s->readCap) want = std::min<uint64_t>(want, s->readCap);
    uint64_t at = s->start + s->position;
    if (at > UINT32_MAX) return kIoEnd;
    int32_t r = s->base->seek(s->base, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(at)));
    if (r != 0) return r;
    uint32_t got = 0;
    r = s->base->read(s->base, buffer, static_cast<uint32_t>(want), &got);
    if (got > want) got = static_cast<uint32_t>(want);
    s->position += got;
    *delivered = got;
    return r;
}

int32_t RangeSeek(HostIo* io, uint16_t mode, int32_t offset) {
    // No bound of its own past byte 0: a read past the base's 32-bit positions ends.
    RangeStream* s = Self(io);
    return SeekTarget(mode, offset, s->position, UINT64_MAX, &s->position) ? 0 : -1;
}

int32_t RangeTell(HostIo* io, uint32_t* position) {
    *position = static_cast<uint32_t>(Self(io)->position);
    return 0;
}

}  // namespace

uint32_t SetDefaultRangeReadCap(uint32_t maxRead) { return std::exchange(defaultReadCap, maxRead); }

int64_t LiveDerivedStreams() { return liveDerived.load() + LiveInflateStreams(); }

extern "C" int32_t HostOpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t) {
    if (!out || !params) return -1;
    if (kind == kDerivedRange) {
        auto* p = static_cast<RangeStreamParams*>(params);
        if (!p->base || p->end < p->start) return -1;
        auto* s = new RangeStream();
        InitHostIo(&s->io, RangeClose, RangeRead, RangeSeek, RangeTell);
        s->base = p->base;
        s->start = p->start;
        s->length = p->end - p->start;
        s->readCap = defaultReadCap;
        ++liveDerived;
        *out = &s->io;
        return 0;
    }
    if (kind == kDerivedInflate) {
        auto* p = static_cast<InflatedStreamParams*>(params);
        HostIo* s = OpenInflateStream(p->base, p->mode);
        if (!s) return -1;
        *out = s;
        return 0;
    }
    return -1;
}
