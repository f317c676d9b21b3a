/*
 * Puts a recording wrapper around a host stream: each operation is forwarded to the inner stream,
 * logged in the owning SpyIo and answered with the inner result. A successful derived open yields
 * another wrapped record, so the log follows the whole chain of streams. Opens find their SpyIo
 * through a thread-local pointer, since their arguments may name a stream that is not a spy's.
 * With fakeInflate set, the inflating stream is served by zlib here and has no inner stream.
 */
#include "tests/support/spy_stream.h"

#include <zlib.h>

#include <cstring>

#include "host/streams.h"

// One wrapped stream. Its number is its index in the owner's streams_, so the record stays after
// Close and is freed by SpyIo's destructor.
struct SpyIo::Stream {
    HostIo io;  // first: the record's address is the stream
    SpyIo* owner = nullptr;
    HostIo* inner = nullptr;  // null for a fake inflater
    int number = 0;
    uint32_t kind = 0;
    bool open = true;
    // Fake inflater: all of its base read at open, inflated on demand.
    std::vector<uint8_t> input;
    // next_in points into input, so input must not change once the stream is open.
    z_stream z{};
    // Set while an inflateEnd is still owed; Close and the destructor both check it, so it runs
    // once.
    bool zReady = false;
    bool zDone = false;
    bool zFailed = false;
};

namespace {
// Set by SpyIo's constructor and put back by its destructor, so SpyIos on one thread should end in
// reverse order of creation.
thread_local SpyIo* currentSpy = nullptr;
}

struct SpyOps {
    // Valid only for the io member of a Stream. OpenDerived may get a foreign base and therefore
    // looks it up with Ours.
    static SpyIo::Stream* S(HostIo* io) { return reinterpret_cast<SpyIo::Stream*>(io); }
    static void Log(SpyIo::Stream* s, SpyCall c) {
        c.stream = s->number;
        s->owner->calls.push_back(c);
    }

    static int32_t Close(HostIo* io) {
        SpyIo::Stream* s = S(io);
        int32_t r = 0;
        if (s->inner) r = s->inner->close(s->inner);
        if (s->zReady) inflateEnd(&s->z);
        s->zReady = false;
        s->open = false;
        SpyCall c{SpyCall::Close};
        c.result = r;
        Log(s, c);
        return r;
    }

    static int32_t FakeRead(SpyIo::Stream* s, void* buffer, uint32_t count, uint32_t* delivered) {
        *delivered = 0;
        // A failure is lasting: the read that meets it may still deliver bytes along with -5,
        // later ones deliver none.
        if (s->zFailed) return -5;
        if (s->zDone || count == 0) return s->zDone ? kIoEnd : 0;
        if (s->owner->fakeInflateMaxRead && count > s->owner->fakeInflateMaxRead) count = s->owner->fakeInflateMaxRead;
        s->z.next_out = static_cast<Bytef*>(buffer);
        s->z.avail_out = count;
        int zr = Z_OK;
        while (s->z.avail_out > 0 && zr == Z_OK) zr = inflate(&s->z, Z_NO_FLUSH);
        *delivered = count - s->z.avail_out;
        if (zr == Z_STREAM_END) s->zDone = true;
        // Truncated input ends up here too: with no input left, inflate returns Z_BUF_ERROR.
        if (zr != Z_OK && zr != Z_STREAM_END) s->zFailed = true;
        if (s->zFailed) return -5;
        // The end is reported only by a read that delivers nothing. For 11 bytes of text, a read
        // of 256 delivers 11 and returns 0; the next returns kIoEnd.
        return (*delivered == 0 && s->zDone) ? kIoEnd : 0;
    }

    static int32_t Read(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
        SpyIo::Stream* s = S(io);
        int32_t r = s->inner ? s->inner->read(s->inner, buffer, count, delivered) : FakeRead(s, buffer, count, delivered);
        SpyCall c{SpyCall::Read};
        c.arg = count;
        c.value = *delivered;
        c.result = r;
        Log(s, c);
        return r;
    }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
        SpyIo::Stream* s = S(io);
        // The test-side inflater cannot seek or tell; the attempt is logged with -1.
        int32_t r = s->inner ? s->inner->seek(s->inner, mode, offset) : -1;
        SpyCall c{SpyCall::Seek};
        c.arg = mode;
        c.value = offset;
        c.result = r;
        Log(s, c);
        return r;
    }
    static int32_t Tell(HostIo* io, uint32_t* position) {
        SpyIo::Stream* s = S(io);
        int32_t r = s->inner ? s->inner->tell(s->inner, position) : -1;
        SpyCall c{SpyCall::Tell};
        c.value = *position;
        c.result = r;
        Log(s, c);
        return r;
    }

    static SpyIo::Stream* Ours(SpyIo* owner, HostIo* io) {
        for (SpyIo::Stream* s : owner->streams_)
            if (&s->io == io) return s;
        return nullptr;
    }

    // Slot 6 of every spy stream. The opener is the stream named as base in the
    // parameters, which the filter sets to the stream it calls through: one of ours, or
    // the filter's own stream object, whose slots it copied from one of ours.

    static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one) {
        // Both parameter structs begin with the base pointer, so it can be read before the kind is
        // looked at.
        HostIo* base = params ? *static_cast<HostIo**>(params) : nullptr;
        if (!base || !currentSpy) return -1;
        SpyIo* owner = currentSpy;
        SpyIo::Stream* from = Ours(owner, base);
        // A foreign base passes only if its slot holds this very function, which shows it was
        // copied from a spy stream.
        if (!from && base->openDerived != &SpyOps::OpenDerived) return -1;
        SpyCall c{SpyCall::OpenDerived};
        c.arg = kind;
        c.base = base;
        c.one = one;
        // The parameters are copied before anything is tried, so refused opens are logged with
        // them too.
        if (kind == kDerivedRange) std::memcpy(&c.range, params, sizeof(RangeStreamParams));
        if (kind == kDerivedInflate) std::memcpy(&c.inflate, params, sizeof(InflatedStreamParams));
        c.value = -1;
        bool refuse = (kind == kDerivedRange && owner->refuseRange) || (kind == kDerivedInflate && owner->refuseInflate);
        HostIo* made = nullptr;
        int32_t r = -1;
        auto* s = new SpyIo::Stream();
        s->owner = owner;
        s->kind = kind;
        // The index the record will get if the open succeeds: with only the base present, the
        // first derived stream is 1.
        s->number = static_cast<int>(owner->streams_.size());
        if (!refuse && kind == kDerivedInflate && owner->fakeInflate) {
            // Mode 7 hands over a range that starts at the FLG byte: raw deflate follows it.
            uint8_t buf[4096];
            for (;;) {
                uint32_t got = 0;
                // This goes through the base's own slot, so when base is a spy stream these reads
                // are logged as well.
                int32_t rr = base->read(base, buf, sizeof buf, &got);
                s->input.insert(s->input.end(), buf, buf + got);
                if (rr != 0 || got == 0) break;
            }
            size_t skip = c.inflate.mode == kInflateModeText ? 1 : 0;
            // Window bits of -15 mean raw deflate, leaving the Adler-32 trailer unchecked; 15
            // expects the full zlib wrapping. A range with nothing after the skipped byte fails to
            // open.
            if (s->input.size() > skip && inflateInit2(&s->z, c.inflate.mode == kInflateModeText ? -15 : 15) == Z_OK) {
                s->zReady = true;
                s->z.next_in = s->input.data() + skip;
                s->z.avail_in = static_cast<uInt>(s->input.size() - skip);
                r = 0;
            }
        } else if (!refuse && (kind == kDerivedRange || kind == kDerivedInflate)) {
            // The host's stream reads the unwrapped base: its own reads are not the filter's.
            RangeStreamParams range{};
            InflatedStreamParams inflate{};
            void* forwarded = params;
            HostIo* inner = from && from->inner ? from->inner : base;
            if (kind == kDerivedRange) {
                // Only a copy gets the inner base; the caller's struct and the logged parameters
                // keep the one it named.
                range = c.range;
                range.base = inner;
                forwarded = &range;
            } else {
                inflate = c.inflate;
                inflate.base = inner;
                forwarded = &inflate;
            }
            r = HostOpenDerived(&made, kind, forwarded, one);
            if (r == 0 && made) s->inner = made;
            else r = -1;
        }
        c.stream = from ? from->number : -1;
        c.result = r;
        // A failed open is logged under its base's number but leaves no record and uses up no
        // stream number.
        if (r != 0) {
            delete s;
            owner->calls.push_back(c);
            return r;
        }
        Wrap(s);
        owner->streams_.push_back(s);
        c.value = s->number;
        owner->calls.push_back(c);
        *out = &s->io;
        return 0;
    }

    static void Wrap(SpyIo::Stream* s) {
        // Runs first, so the slots set below stand whatever it writes.
        FillUnusedSlots(&s->io);
        s->io.close = Close;
        s->io.read = Read;
        s->io.seek = Seek;
        s->io.tell = Tell;
        s->io.openDerived = OpenDerived;
    }
};

// The wrapped base becomes stream 0. inner is not owned: it is closed only if someone closes the
// wrapper.
SpyIo::SpyIo(HostIo* inner) {
    auto* s = new Stream();
    s->owner = this;
    s->inner = inner;
    s->number = 0;
    SpyOps::Wrap(s);
    streams_.push_back(s);
    previous_ = currentSpy;
    currentSpy = this;
}

SpyIo::~SpyIo() {
    if (currentSpy == this) currentSpy = previous_;
    for (Stream* s : streams_) {
        if (s->zReady) inflateEnd(&s->z);
        delete s;
    }
}

HostIo* SpyIo::io() { return &streams_[0]->io; }
HostIo* SpyIo::streamIo(int number) {
    return number >= 0 && number < static_cast<int>(streams_.size()) ? &streams_[number]->io : nullptr;
}

int SpyIo::liveDerived() const {
    int n = 0;
    // Starts at 1 because the base is not a derived stream.
    for (size_t k = 1; k < streams_.size(); ++k) n += streams_[k]->open ? 1 : 0;
    return n;
}

uint32_t SpyIo::streamKind(int number) const {
    return number >= 0 && number < static_cast<int>(streams_.size()) ? streams_[number]->kind : 0;
}

// A negative stream matches all streams, so opens logged with -1 cannot be selected on their own.
std::vector<SpyCall> SpyIo::Calls(SpyCall::Op op, int stream) const {
    std::vector<SpyCall> out;
    for (const SpyCall& c : calls)
        if (c.op == op && (stream < 0 || c.stream == stream)) out.push_back(c);
    return out;
}
