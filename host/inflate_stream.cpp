// The decompressing stream: a position, a few inflate cursors saved at the places
// where reads land, and what is known about where the data stop.
#include "host/inflate_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "host/inflate_cursor.h"
#include "host/inflate_pool.h"
#include "host/streams.h"
#include "host/whole_inflate.h"

namespace {

std::atomic<int64_t> liveStreams{0};
std::atomic<uint64_t> defaultTextCap{kDefaultTextInflateCap};
std::atomic<uint64_t> defaultImageCap{kDefaultImageInflateCap};
// Per thread, so that tests driving instances on several threads steer their own.
thread_local uint32_t defaultReadCap = 0;
thread_local InflateRewind defaultRewind = InflateRewind::Off;
thread_local InflateWatch* defaultWatch = nullptr;

// Positions are told as u32, so the data never reach past this.
constexpr uint64_t kPositionLimit = UINT32_MAX;
constexpr uint64_t kUnknown = UINT64_MAX;

struct InflateStream {
    HostIo io;  // first, so the record's address is the stream
    BaseInput in;
    bool afterFlg = false;
    uint64_t position = 0;
    uint64_t cap = kInflateNoCap;
    uint32_t readCap = 0;  // most bytes one read delivers (0: as asked)
    uint64_t stopAt = kUnknown;  // where the data end or turn corrupt, once a cursor got there
    int32_t stopResult = kIoEnd;
    uint64_t inflated = 0;
    uint64_t inflateCalls = 0;
    uint64_t clock = 0;
    InflateMemory memory;
    InflatePool ownPool;        // the buffers' pool when the host bound none
    ImageDataRange expected;    // what the data decompress to, as the host expects
    bool wholeTried = false;  // the whole-image path is tried once, at the first read
    bool whole = false;       // reads are served from `image`
    WholeImage image;
    CursorSizes sizes{kInflateInputBytes, kInflateWindowBytes};
    InflateCursor cursors[kInflateMaxCursors];
    InflateWatch* watch = nullptr;
};

InflateStream* Self(HostIo* io) { return reinterpret_cast<InflateStream*>(io); }

// Cursors for data of at most `expected` bytes (0: unknown): a window one byte
// larger, so that one fill meets the end as a full window would, and an input buffer
// past what such data take compressed, so that one refill reads to the end as the
// full buffer does; either no larger than the fixed sizes.
CursorSizes CursorSizesFor(uint64_t expected) {
    if (expected == 0) return {kInflateInputBytes, kInflateWindowBytes};
    constexpr uint64_t kFraming = 64;  // zlib header and trailer, block headers
    const uint64_t e = std::min<uint64_t>(expected, kInflateWindowBytes);
    return {static_cast<uint32_t>(std::min<uint64_t>(kInflateInputBytes, e + e / 8 + kFraming)),
            static_cast<uint32_t>(std::min<uint64_t>(kInflateWindowBytes, e + 1))};
}

// The result a read gets at `at` when no byte can come from there.
int32_t EndResult(const InflateStream& s, uint64_t at) {
    return at >= s.stopAt && s.stopAt <= s.cap ? s.stopResult : kIoEnd;
}

// The watch learns the first end: a cursor that meets it is at the furthest point
// any inflate reached. An end at the cap or the position limit is no end of the data.
void TellEnd(InflateStream& s, InflateCursor& c, int32_t r) {
    if (!s.watch || (r == kIoEnd && !c.streamEnded && !c.inputEnded)) return;
    InflateEndNote note{InflateEnd::Complete, c.outPosition, nullptr, false, c.z.total_in,
                        static_cast<uint32_t>(c.z.adler)};
    if (r == kInflateCorrupt) {
        note.how = InflateEnd::Corrupt;
        note.message = c.z.msg;
    } else if (!c.streamEnded) {
        note.how = InflateEnd::Truncated;
        // Past the last block and outside any block: only the checksum was missing.
        const long mark = inflateMark(&c.z);
        note.afterDeflate = (c.z.data_type & 64) != 0 && mark >> 16 == -1 && (mark & 0xFFFF) == 0;
    }
    s.watch->Ended(note);
}

// Notes where the data stop; a cursor that got there, or past corrupt data, or whose
// state ran out of memory, only serves its window from then on.
void Settle(InflateStream& s, InflateCursor& c, int32_t r) {
    if (r == kIoEnd || r == kInflateCorrupt) {
        if (s.stopAt == kUnknown) {
            s.stopAt = c.outPosition;
            s.stopResult = r;
            TellEnd(s, c, r);
        }
        c.exhausted = true;
    } else if (r == kInflateNoMemory) {
        c.exhausted = true;
    }
}

// A free slot, evicting the least recently used cursor other than `keep`.
InflateCursor* FreeSlot(InflateStream& s, const InflateCursor* keep) {
    InflateCursor* victim = nullptr;
    for (InflateCursor& c : s.cursors) {
        if (!c.live) return &c;
        if (&c != keep && (!victim || c.lastUse < victim->lastUse)) victim = &c;
    }
    CursorFree(*victim, s.memory);
    return victim;
}

// A cursor whose window holds decompressed byte `at`.
InflateCursor* Holding(InflateStream& s, uint64_t at) {
    for (InflateCursor& c : s.cursors)
        if (c.live && c.windowStart <= at && at < c.outPosition) return &c;
    return nullptr;
}

// Inflates the next window of `c`, never past the cap: nothing is produced there.
int32_t Fill(InflateStream& s, InflateCursor& c) {
    const uint64_t limit = std::min(s.cap, kPositionLimit);
    c.windowStart = c.outPosition;
    if (c.outPosition >= limit) return kIoEnd;
    const uint64_t room = std::min<uint64_t>(c.windowBytes, limit - c.outPosition);
    uint64_t produced = 0;
    int32_t r = CursorInflate(c, s.in, c.window, room, nullptr, 0, &produced);
    s.inflated += produced;
    ++s.inflateCalls;
    if (s.watch && produced) s.watch->Inflated(c.windowStart, c.window, produced);
    return r;
}

// A cursor whose window holds `at`, which no window held. The nearest cursor before
// it is copied, not moved, so that the read that would have landed on it still finds
// it: that is what keeps seven interlace passes read side by side from inflating
// again. Windows passed over on the way serve as the discard buffer.
int32_t CursorAt(InflateStream& s, uint64_t at, InflateCursor** found) {
    InflateCursor* best = nullptr;
    for (InflateCursor& c : s.cursors)
        if (c.live && !c.exhausted && c.outPosition <= at && (!best || c.outPosition > best->outPosition))
            best = &c;
    InflateCursor* use = best;
    if (!best) {
        use = FreeSlot(s, nullptr);
        int32_t r = CursorStart(*use, s.memory, s.afterFlg, s.sizes);
        if (r != kIoOk) return r;
    } else if (best->outPosition < at && best->outPosition > 0) {
        InflateCursor* slot = FreeSlot(s, best);
        if (CursorClone(*slot, *best, s.memory) == kIoOk) use = slot;  // else move the original
    }
    use->lastUse = ++s.clock;
    for (;;) {
        int32_t r = Fill(s, *use);
        Settle(s, *use, r);
        // A failure after the bytes wanted is met again by the next fill.
        if (at < use->outPosition) break;
        if (r == kIoEnd || r == kInflateCorrupt) return EndResult(s, at);
        if (r != kIoOk) return r;
    }
    *found = use;
    return kIoOk;
}

// Cursors that meet at one position are the same for every later read; one whose
// window reaches no further back than `keep`'s holds nothing more either.
void DropTwins(InflateStream& s, const InflateCursor& keep) {
    for (InflateCursor& c : s.cursors)
        if (&c != &keep && c.live && c.outPosition == keep.outPosition && c.windowStart >= keep.windowStart &&
            c.exhausted == keep.exhausted)
            CursorFree(c, s.memory);
}

// Reads from the whole decompressed image: it ended cleanly at its size.
int32_t WholeRead(InflateStream& s, void* buffer, uint32_t count, uint32_t* delivered) {
    uint64_t end = std::min({s.cap, kPositionLimit, s.image.size});
    if (s.position >= end) return kIoEnd;
    uint64_t n = std::min<uint64_t>(count, end - s.position);
    std::memcpy(buffer, s.image.data + s.position, n);
    s.position += n;
    *delivered = static_cast<uint32_t>(n);
    return n == count ? kIoOk : kIoEnd;
}

int32_t InflateRead(HostIo* io, void* buffer, uint32_t asked, uint32_t* delivered) {
    InflateStream& s = *Self(io);
    *delivered = 0;
    if (asked == 0) return kIoOk;
    const uint32_t count = s.readCap ? std::min(asked, s.readCap) : asked;
    if (!s.wholeTried) {
        s.wholeTried = true;
        // An image the host expects to outgrow the budget at the least streams at
        // once: trying the whole path first would inflate up to the budget for nothing.
        uint64_t budget = s.afterFlg ? 0 : WholeInflateBudget();
        if (s.expected.least > budget) budget = 0;
        if (budget && InflateWhole(s.in, budget, s.expected.most, s.memory, &s.image)) {
            s.whole = true;
            s.inflated += s.image.size;
            if (s.watch) {
                s.watch->Inflated(0, s.image.data, s.image.size);
                s.watch->Ended({InflateEnd::Complete, s.image.size, nullptr, false, 0, 0});
            }
        }
    }
    if (s.whole) return WholeRead(s, buffer, count, delivered);
    const uint64_t at = s.position;
    const uint64_t end = std::min({s.cap, kPositionLimit, s.stopAt});
    if (at >= end) return EndResult(s, at);
    const uint64_t want = std::min<uint64_t>(count, end - at);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    int32_t r = kIoOk;
    InflateCursor* last = nullptr;
    while (done < want) {
        const uint64_t pos = at + done;
        InflateCursor* c = Holding(s, pos);
        if (!c) {
            if (pos >= s.stopAt) break;
            r = CursorAt(s, pos, &c);
            if (r != kIoOk) break;
        }
        const uint64_t n = std::min(want - done, c->outPosition - pos);
        std::memcpy(out + done, c->window + (pos - c->windowStart), n);
        c->lastUse = ++s.clock;
        done += n;
        last = c;
    }
    s.position += done;
    *delivered = static_cast<uint32_t>(done);
    if (last && last->live) DropTwins(s, *last);
    if (done == count) return kIoOk;
    return r == kIoOk ? EndResult(s, s.position) : r;
}

int32_t InflateSeek(HostIo* io, uint16_t mode, int32_t offset) {
    InflateStream& s = *Self(io);
    return SeekTarget(mode, offset, s.position, kPositionLimit, &s.position) ? kIoOk : kInflateBadSeek;
}

int32_t InflateTell(HostIo* io, uint32_t* position) {
    *position = static_cast<uint32_t>(Self(io)->position);  // never above kPositionLimit
    return kIoOk;
}

// A watched stream's data past the last byte read, inflated by the furthest cursor
// on to where the watch asks, so that it meets the end; nothing is kept.
void FinishForWatch(InflateStream& s) {
    if (!s.wholeTried || s.whole || s.stopAt != kUnknown) return;
    const uint64_t to = std::min(s.watch->FinishAt(), kPositionLimit);
    InflateCursor* c = nullptr;
    for (InflateCursor& k : s.cursors)
        if (k.live && !k.exhausted && (!c || k.outPosition > c->outPosition)) c = &k;
    constexpr uint64_t kPart = 64 * 1024;
    auto part = std::make_unique<uint8_t[]>(kPart);
    while (c && c->outPosition < to) {
        const uint64_t at = c->outPosition;
        uint64_t produced = 0;
        const int32_t r = CursorInflate(*c, s.in, part.get(), std::min(kPart, to - at), nullptr, 0, &produced);
        s.inflated += produced;
        ++s.inflateCalls;
        if (produced) s.watch->Inflated(at, part.get(), produced);
        if (r != kIoOk) {
            Settle(s, *c, r);
            break;
        }
    }
}

int32_t InflateClose(HostIo* io) {
    InflateStream* s = Self(io);
    if (s->watch) {
        FinishForWatch(*s);
        s->watch->Closed(s->inflated);
    }
    for (InflateCursor& c : s->cursors)
        if (c.live) CursorFree(c, s->memory);
    FreeWhole(&s->image, s->memory);
    delete s;
    --liveStreams;
    return kIoOk;
}

}  // namespace

HostIo* OpenInflateStream(HostIo* base, uint32_t mode) {
    if (!base) return nullptr;
    auto* s = new (std::nothrow) InflateStream();
    if (!s) return nullptr;
    InitHostIo(&s->io, InflateClose, InflateRead, InflateSeek, InflateTell);
    s->in.base = base;
    s->in.rewind = defaultRewind;
    s->readCap = defaultReadCap;
    bool text = mode == kInflateModeText;
    // Text ranges start at FLG: skip it and inflate the raw deflate data after it.
    s->afterFlg = text;
    InflatePool* pool = BoundInflatePool();
    s->memory.pool = pool ? pool : &s->ownPool;
    if (text) {
        s->sizes.windowBytes = kInflateTextWindowBytes;
    } else if (pool) {
        s->expected = pool->TakeExpectedImage();
        s->sizes = CursorSizesFor(s->expected.most);
    }
    s->cap = text ? defaultTextCap.load() : defaultImageCap.load();
    if (!text) s->watch = defaultWatch;
    s->memory.current = s->memory.peak = sizeof(InflateStream);
    ++liveStreams;
    return &s->io;
}

int64_t LiveInflateStreams() { return liveStreams.load(); }

uint64_t InflatedByteCount(HostIo* io) { return io ? Self(io)->inflated : 0; }

uint64_t InflateCallCount(HostIo* io) { return io ? Self(io)->inflateCalls : 0; }

uint64_t InflateMemoryPeak(HostIo* io) { return io ? Self(io)->memory.peak : 0; }

bool InflateUsesWholeImage(HostIo* io) { return io && Self(io)->whole; }

void SetInflateOutputCap(HostIo* io, uint64_t cap) {
    if (io) Self(io)->cap = cap;
}

uint64_t SetDefaultInflateOutputCap(uint32_t mode, uint64_t cap) {
    return (mode == kInflateModeText ? defaultTextCap : defaultImageCap).exchange(cap);
}

uint32_t SetDefaultInflateReadCap(uint32_t maxRead) { return std::exchange(defaultReadCap, maxRead); }

InflateRewind SetDefaultInflateRewind(InflateRewind mode) { return std::exchange(defaultRewind, mode); }

InflateWatch* SetInflateWatch(InflateWatch* watch) { return std::exchange(defaultWatch, watch); }
