// A host stream that logs every operation the filter makes on it and on the derived
// streams it opens (each wrapped in turn), so tests can check arguments and order.
// Optionally serves kind 19 with a test-side inflater, or refuses derived opens.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/abi.h"

struct IoCall {
    enum Op { Tell, Read, Seek, OpenDerived, Close } op;
    int stream = 0;       // 0 the wrapped base; 1, 2, ... derived streams in order of opening
    uint32_t arg = 0;     // Read: count asked; Seek: mode; OpenDerived: kind
    int64_t value = 0;    // Read: delivered; Seek: offset; Tell: position; OpenDerived: new stream or -1
    int32_t result = 0;
    HostIo* base = nullptr;  // OpenDerived: base named in the parameters
    RangeStreamParams range{};
    InflatedStreamParams inflate{};
};

class SpyIo {
public:
    explicit SpyIo(HostIo* inner);
    ~SpyIo();
    SpyIo(const SpyIo&) = delete;
    SpyIo& operator=(const SpyIo&) = delete;

    HostIo* io();                  // the wrapped base, to hand to the filter
    HostIo* streamIo(int number);  // a derived stream's wrapper, as the filter saw it
    int liveDerived() const;
    std::vector<IoCall> Calls(IoCall::Op op, int stream = -1) const;

    std::vector<IoCall> calls;
    bool fakeInflate = false;  // kind 19 from a test-side inflater instead of the host's
    uint32_t fakeInflateMaxRead = 0;  // deliver at most this many bytes per read (0: as asked)
    bool refuseRange = false;
    bool refuseInflate = false;

    struct Stream;

private:
    std::vector<Stream*> streams_;
    friend struct SpyOps;
};
