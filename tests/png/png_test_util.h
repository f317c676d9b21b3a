// Helpers of the png tests: memory streams that close themselves, the fake host
// stream, and views of the recorded host calls.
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
#include "tests/support/fake_stream.h"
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

// The png tests' name for the fake host stream over another (seek failures, stalls,
// scribbles, derived opens answered by the test, a log of every operation).
using ScriptedIo = FakeStream;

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
    for (int i = 0; i < 3; ++i) {
        s += i == 0 ? '(' : ',';
        s += std::to_string(e.a[i]);
    }
    s += ')';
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
