// Helpers of the png tests: memory streams that close themselves, a host stream that
// misbehaves on request, and views of the recorded host calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/abi.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "host/recording_host.h"
#include "host/streams.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace pngtest {

// A memory stream owned by the test.
struct MemStream {
    HostIo* io;
    explicit MemStream(Bytes bytes, StreamFaults faults = {}) : io(OpenMemoryStream(std::move(bytes), faults)) {}
    ~MemStream() { CloseBaseStream(io); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    StreamStats* Stats() const { return BaseStreamStats(io); }
};

// A host stream over another that can misbehave: fail seeks, stall reads, scribble
// over the part of a read buffer it does not deliver, and log every operation.
struct ScriptedIo {
    HostIo io;  // first: the record's address is the stream
    HostIo* inner = nullptr;
    int seeksBeforeFailure = -1;  // -1: seeks never fail
    int32_t seekFailCode = -7;
    uint64_t stallAfterBytes = UINT64_MAX;  // from then on reads succeed with nothing delivered
    bool scribble = false;
    std::function<int32_t(HostIo**, uint32_t, void*, uint32_t)> openDerived;

    struct Op {
        char kind;  // 'r' read, 's' seek, 't' tell
        uint32_t count;
        uint16_t mode;
        int32_t offset;
    };
    std::vector<Op> log;
    uint64_t bytesDelivered = 0;

    explicit ScriptedIo(HostIo* base) : inner(base) {
        std::memcpy(&io, base, sizeof(HostIo));
        io.read = Read;
        io.seek = Seek;
        io.tell = Tell;
        io.openDerived = OpenDerived;
        Current() = this;
    }
    ~ScriptedIo() {
        if (Current() == this) Current() = nullptr;
    }
    ScriptedIo(const ScriptedIo&) = delete;
    ScriptedIo& operator=(const ScriptedIo&) = delete;

    int Count(char kind) const {
        int n = 0;
        for (const Op& op : log) n += op.kind == kind;
        return n;
    }

    static ScriptedIo*& Current() {
        static ScriptedIo* current = nullptr;  // IoOpenDerived carries no stream of its own
        return current;
    }
    static ScriptedIo* Self(HostIo* io) { return reinterpret_cast<ScriptedIo*>(io); }
    static int32_t Read(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
        ScriptedIo* s = Self(io);
        s->log.push_back({'r', count, 0, 0});
        if (s->scribble) std::memset(buffer, 0xAA, count);
        if (s->bytesDelivered >= s->stallAfterBytes) {
            *delivered = 0;
            return kIoOk;
        }
        uint64_t room = s->stallAfterBytes - s->bytesDelivered;
        uint32_t ask = room < count ? static_cast<uint32_t>(room) : count;
        int32_t r = s->inner->read(s->inner, buffer, ask, delivered);
        s->bytesDelivered += *delivered;
        return r;
    }
    static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
        ScriptedIo* s = Self(io);
        s->log.push_back({'s', 0, mode, offset});
        if (s->seeksBeforeFailure == 0) return s->seekFailCode;
        if (s->seeksBeforeFailure > 0) --s->seeksBeforeFailure;
        return s->inner->seek(s->inner, mode, offset);
    }
    static int32_t Tell(HostIo* io, uint32_t* position) {
        ScriptedIo* s = Self(io);
        s->log.push_back({'t', 0, 0, 0});
        return s->inner->tell(s->inner, position);
    }
    static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one) {
        ScriptedIo* s = Current();
        if (s && s->openDerived) return s->openDerived(out, kind, params, one);
        return HostOpenDerived(out, kind, params, one);
    }
};

// A decompressing stream stand-in that only counts its closing.
struct FakeDerived {
    HostIo io;
    int* closes;
    static int32_t Close(HostIo* io) {
        ++*reinterpret_cast<FakeDerived*>(io)->closes;
        return 0;
    }
};

inline Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<Event> Only(const std::vector<Event>& events, Rtn rtn) {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.rtn == rtn) out.push_back(e);
    return out;
}

inline int CountOf(const std::vector<Event>& events, Rtn rtn) { return static_cast<int>(Only(events, rtn).size()); }

// Events other than the properties and section calls every section starts with.
inline std::vector<Event> AfterSectionKind(const std::vector<Event>& events) {
    std::vector<Event> out;
    bool seen = false;
    for (const Event& e : events) {
        if (seen) out.push_back(e);
        if (e.rtn == Rtn::SectionKind) seen = true;
    }
    return out;
}

inline std::string Describe(const Event& e) {
    std::string s = RtnName(e.rtn);
    s += "(" + std::to_string(e.a[0]) + "," + std::to_string(e.a[1]) + "," + std::to_string(e.a[2]) + ")";
    return s;
}

inline std::string Describe(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events) s += Describe(e) + " ";
    return s;
}

inline std::vector<Rtn> Kinds(const std::vector<Event>& events) {
    std::vector<Rtn> out;
    for (const Event& e : events) out.push_back(e.rtn);
    return out;
}

// Turns heap failure injection off whatever the test does.
struct HeapFailureGuard {
    ~HeapFailureGuard() { HeapFailAllocationAt(0); }
};

}  // namespace pngtest
