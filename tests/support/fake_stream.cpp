/*
 * Wraps a host stream in one that logs what passes through it and fails on request. The static
 * functions are installed as the slots of each wrapped stream; they cast the stream pointer back,
 * update the counters and log of the owning fake, then forward to the inner stream or to a zlib
 * inflater. Streams opened through a fake are normally wrapped too and numbered by their place in
 * the owner's list, the base being 0. That list keeps closed streams until the fake is destroyed,
 * so late use can still be noticed.
 */
#include "tests/support/fake_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/streams.h"

// A test-side inflater: all of its base read at open, inflated on demand.
struct Inflater {
    // `z.next_in` points into this buffer once inflating is set up, so it must not grow or move
    // after that.
    std::vector<uint8_t> input;
    z_stream z{};
    // Set only after inflateInit2 succeeded, so the destructor ends no state that was never set
    // up.
    bool ready = false;
    bool done = false;
    bool failed = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

namespace {

// Live fakes of this thread, the newest last: opens through a stream that is none of
// theirs go to the newest.
thread_local std::vector<FakeStream*> gLive;

}  // namespace

struct FakeOps {
    using Stream = FakeStream::Stream;
    // The downcast holds because these functions are installed only by Wrap, on objects that are
    // Streams.
    static Stream* S(HostIo* io) { return static_cast<Stream*>(io); }
    static void Log(Stream* s, IoCall c) {
        c.stream = s->number;
        s->owner->calls.push_back(c);
    }
    // The short log covers the base alone. Read, Seek and Tell write to it before any check, so
    // calls that fail or come after a close are in it too.
    static void Brief(Stream* s, FakeStream::Op op) {
        if (s->number == 0) s->owner->log.push_back(op);
    }
    // Counts one operation of `o`; true when it is to fail.
    static bool Failing(FakeStream* o) {
        // The count is shared by all streams of one fake and starts at 1. With `failOperation` 3
        // the third operation fails, and with `failFromThenOn` the fourth and later ones as well;
        // 0 turns this off. Each call counts, so an operation must ask exactly once. Closes are
        // not counted.
        const uint64_t n = ++o->operations;
        const bool fail =
            o->failOperation != 0 && (n == o->failOperation || (o->failFromThenOn && n > o->failOperation));
        o->operationsFailed += fail;
        return fail;
    }
    // An operation on a closed stream is the caller's fault: it is noted, never forwarded.
    static bool Closed(Stream* s) {
        if (s->open) return false;
        ++s->owner->closedUses;
        return true;
    }

    // The Stream object itself survives the close. A second close returns -1 and raises
    // `closedUses`, but adds no entry to `calls`.
    static int32_t Close(HostIo* io) {
        Stream* s = S(io);
        if (Closed(s)) return -1;
        int32_t r = 0;
        if (s->inner) r = s->inner->close(s->inner);
        delete s->inflater;
        s->inflater = nullptr;
        s->open = false;
        IoCall c{IoCall::Close};
        c.result = r;
        Log(s, c);
        return r;
    }

    static int32_t FakeRead(Stream* s, void* buffer, uint32_t count, uint32_t* delivered) {
        *delivered = 0;
        Inflater* f = s->inflater;
        if (!f || f->failed) return -5;
        // The end is reported even for a zero-byte request once the stream is done.
        if (f->done || count == 0) return f->done ? kIoEnd : 0;
        if (s->owner->fakeInflateMaxRead && count > s->owner->fakeInflateMaxRead) count = s->owner->fakeInflateMaxRead;
        f->z.next_out = static_cast<Bytef*>(buffer);
        f->z.avail_out = count;
        int zr = Z_OK;
        while (f->z.avail_out > 0 && zr == Z_OK) zr = inflate(&f->z, Z_NO_FLUSH);
        *delivered = count - f->z.avail_out;
        if (zr == Z_STREAM_END) f->done = true;
        // Input that runs out before the deflate stream ends makes inflate return Z_BUF_ERROR,
        // which lands here. The failure sticks: later reads return -5 too.
        if (zr != Z_OK && zr != Z_STREAM_END) f->failed = true;
        if (f->failed) return -5;
        // The end code comes only with an empty delivery. With 10 bytes left and 16 asked for,
        // this read gives 10 and 0, the next one gives 0 and kIoEnd.
        return (*delivered == 0 && f->done) ? kIoEnd : 0;
    }

    // The base's faults: junk in the buffer, and a stall after so many bytes.
    static int32_t BaseRead(Stream* s, void* buffer, uint32_t count, uint32_t* delivered) {
        FakeStream* o = s->owner;
        // Done before the read and over the whole count, so bytes past the delivered ones hold
        // junk instead of old contents.
        if (o->scribble) std::memset(buffer, 0xAA, count);
        if (o->bytesDelivered >= o->stallAfterBytes) {
            *delivered = 0;
            return kIoOk;
        }
        // The read that meets the limit is cut short: with a stall after 100 bytes and 90
        // delivered, a request for 20 asks the inner stream for 10, and later reads deliver
        // nothing yet return kIoOk.
        const uint64_t room = o->stallAfterBytes - o->bytesDelivered;
        const uint32_t ask = room < count ? static_cast<uint32_t>(room) : count;
        const int32_t r = s->inner->read(s->inner, buffer, ask, delivered);
        o->bytesDelivered += *delivered;
        return r;
    }

    static int32_t Read(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
        Stream* s = S(io);
        Brief(s, {'r', count, 0, 0});
        FakeStream* o = s->owner;
        *delivered = 0;
        int32_t r = -1;
        if (!Closed(s)) {
            const bool fail = Failing(o);
            // With `failedReadsDeliver` set, a failing read still moves the data and the position,
            // and only its result is replaced by the failure code.
            if (fail && !o->failedReadsDeliver) {
                r = o->operationFailCode;
            } else {
                r = s->number == 0 ? BaseRead(s, buffer, count, delivered)
                    : s->inner     ? s->inner->read(s->inner, buffer, count, delivered)
                                   : FakeRead(s, buffer, count, delivered);
                if (fail) r = o->operationFailCode;
            }
        }
        IoCall c{IoCall::Read};
        c.arg = count;
        c.value = *delivered;
        c.result = r;
        Log(s, c);
        return r;
    }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
        Stream* s = S(io);
        Brief(s, {'s', 0, mode, offset});
        int32_t r = -1;
        FakeStream* o = s->owner;
        if (Closed(s)) {
            r = -1;
        } else if (Failing(o)) {
            r = o->operationFailCode;
        } else if (s->number == 0 && o->seeksBeforeFailure == 0) {
            r = o->seekFailCode;
        } else {
            // A positive count is used up by base seeks, so 2 lets two through and fails those
            // after it; a negative count never runs out. Seeks stopped by the checks above use up
            // nothing.
            if (s->number == 0 && o->seeksBeforeFailure > 0) --o->seeksBeforeFailure;
            // A stream served by the test inflater has no inner stream, so its seeks keep the -1.
            if (s->inner) r = s->inner->seek(s->inner, mode, offset);
        }
        IoCall c{IoCall::Seek};
        c.arg = mode;
        c.value = offset;
        c.result = r;
        Log(s, c);
        return r;
    }
    static int32_t Tell(HostIo* io, uint32_t* position) {
        Stream* s = S(io);
        Brief(s, {'t', 0, 0, 0});
        int32_t r = Closed(s)             ? -1
                    : Failing(s->owner)   ? s->owner->operationFailCode
                    : s->inner            ? s->inner->tell(s->inner, position)
                                          : -1;
        IoCall c{IoCall::Tell};
        c.value = *position;
        c.result = r;
        Log(s, c);
        return r;
    }

    // The stream named as base in the parameters, which the filter sets to the stream
    // it calls through, when it is one of a live fake's.
    static Stream* Known(HostIo* base) {
        // Compares addresses only and never looks into `base`, so a foreign pointer is fine.
        // Closed streams are found as well.
        for (FakeStream* f : gLive)
            for (Stream* s : f->streams_)
                if (&*s == base) return s;
        return nullptr;
    }

    // Slot 6 of every fake stream.
    static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one) {
        // Reads the first member of the parameters as the base pointer, so a parameter struct must
        // begin with it.
        HostIo* base = params ? *static_cast<HostIo**>(params) : nullptr;
        Stream* from = base ? Known(base) : nullptr;
        FakeStream* owner = from ? from->owner : gLive.empty() ? nullptr : gLive.back();
        if (!owner) return HostOpenDerived(out, kind, params, one);
        IoCall c{IoCall::OpenDerived};
        c.stream = from ? from->number : 0;
        c.foreignBase = !from;
        c.arg = kind;
        c.base = base;
        c.one = one;
        // Copied now, so the log keeps the values the caller passed even when others are forwarded
        // below.
        if (kind == kDerivedRange) std::memcpy(&c.range, params, sizeof(RangeStreamParams));
        if (kind == kDerivedInflate) std::memcpy(&c.inflate, params, sizeof(InflatedStreamParams));
        c.value = -1;
        // The closed check comes first, so an open through a closed stream is noted without
        // counting as an operation.
        if ((from && Closed(from)) || Failing(owner)) {
            c.result = from && !from->open ? -1 : owner->operationFailCode;
            owner->calls.push_back(c);
            return c.result;
        }
        // The hook takes over the whole open: its stream is not wrapped or numbered here, and the
        // logged value stays -1 even on success.
        if (owner->openDerived) {
            c.result = owner->openDerived(out, kind, params, one);
            owner->calls.push_back(c);
            return c.result;
        }
        const bool refuse =
            (kind == kDerivedRange && owner->refuseRange) || (kind == kDerivedInflate && owner->refuseInflate);
        int32_t r = -1;
        auto* s = new Stream();
        s->owner = owner;
        s->number = static_cast<int>(owner->streams_.size());
        s->kind = kind;
        if (!refuse && kind == kDerivedInflate && owner->fakeInflate) {
            auto* f = new Inflater();
            s->inflater = f;
            // Mode 7 hands over a range that starts at the FLG byte: raw deflate follows it.
            uint8_t buf[4096];
            for (;;) {
                uint32_t got = 0;
                // Goes through the base's own read slot. If that is a fake stream, these reads are
                // logged ahead of the open, count as operations and can fail. Bytes that arrive
                // with an error are kept.
                int32_t rr = base->read(base, buf, sizeof buf, &got);
                f->input.insert(f->input.end(), buf, buf + got);
                if (rr != 0 || got == 0) break;
            }
            const bool text = c.inflate.mode == kInflateModeText;
            const size_t skip = text ? 1 : 0;
            // Negative window bits make zlib expect raw deflate, 15 a zlib header. Input with
            // nothing beyond the skipped byte fails the open with -1.
            if (f->input.size() > skip && inflateInit2(&f->z, text ? -15 : 15) == Z_OK) {
                f->ready = true;
                f->z.next_in = f->input.data() + skip;
                f->z.avail_in = static_cast<uInt>(f->input.size() - skip);
                r = 0;
            }
        } else if (!refuse) {
            // hostReadsUnwrapped: the host's stream gets the stream beneath the base.
            RangeStreamParams range = c.range;
            InflatedStreamParams inflate = c.inflate;
            void* forwarded = params;
            if (owner->hostReadsUnwrapped && from && from->inner) {
                range.base = inflate.base = from->inner;
                if (kind == kDerivedRange) forwarded = &range;
                if (kind == kDerivedInflate) forwarded = &inflate;
            }
            HostIo* made = nullptr;
            r = HostOpenDerived(&made, kind, forwarded, one);
            // Success without a stream counts as a failure, and any error code of the host becomes
            // -1.
            if (r == 0 && made) s->inner = made;
            else r = -1;
        }
        c.result = r;
        // A failed open takes no number, so the next successful one gets it.
        if (r != 0) {
            delete s->inflater;
            delete s;
            owner->calls.push_back(c);
            return r;
        }
        // Needs `inner` and `number` to be set already, since it chooses the slots by them.
        Wrap(s);
        owner->streams_.push_back(s);
        c.value = s->number;
        owner->calls.push_back(c);
        *out = s;
        return 0;
    }

    static void Wrap(Stream* s) {
        if (s->inner && s->number == 0)
            std::memcpy(static_cast<HostIo*>(s), s->inner, sizeof(HostIo));  // the base's other slots
        else
            FillUnusedSlots(s);
        // These come last because the step above fills the whole slot table and would overwrite
        // them.
        s->close = Close;
        s->read = Read;
        s->seek = Seek;
        s->tell = Tell;
        s->openDerived = OpenDerived;
    }

    static Stream& NewBase(FakeStream* owner, HostIo* inner) {
        auto* s = new Stream();
        s->owner = owner;
        s->inner = inner;
        Wrap(s);
        return *s;
    }
};

// The base must enter the list first, since a stream's number is its index there.
FakeStream::FakeStream(HostIo* inner) : io(FakeOps::NewBase(this, inner)), inner(inner) {
    streams_.push_back(&io);
    gLive.push_back(this);
}

FakeStream::~FakeStream() {
    // The list is per thread, so a fake has to be destroyed on the thread that made it, or its
    // pointer stays in the other list.
    gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
    for (Stream* s : streams_) {
        delete s->inflater;
        delete s;
    }
}

HostIo* FakeStream::streamIo(int number) {
    return number >= 0 && number < static_cast<int>(streams_.size()) ? streams_[number] : nullptr;
}

uint32_t FakeStream::streamKind(int number) const {
    return number >= 0 && number < static_cast<int>(streams_.size()) ? streams_[number]->kind : 0;
}

int FakeStream::liveDerived() const {
    int n = 0;
    // Starts at 1 to leave out the base.
    for (size_t k = 1; k < streams_.size(); ++k) n += streams_[k]->open ? 1 : 0;
    return n;
}

std::vector<IoCall> FakeStream::Calls(IoCall::Op op, int stream) const {
    std::vector<IoCall> out;
    for (const IoCall& c : calls)
        if (c.op == op && (stream < 0 || c.stream == stream)) out.push_back(c);
    return out;
}

// Counts entries of the short log, so only base reads ('r'), seeks ('s') and tells ('t') can be
// found.
int FakeStream::Count(char kind) const {
    int n = 0;
    for (const Op& op : log) n += op.kind == kind;
    return n;
}
