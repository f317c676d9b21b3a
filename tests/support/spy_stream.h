// A host stream that logs every operation the filter makes on it and on the derived
// streams it opens (each wrapped in turn), so tests can check arguments and order.
// Optionally serves kind 19 with a test-side inflater, or refuses derived opens.
//
// Only what the filter does is logged: a derived stream the host makes gets the
// unwrapped stream as its base, so the host's own reads of that base (a range stream
// reading the file, an inflater reading a range) are not logged; what the host's
// libraries do with a stream the filter hands them (the XMP reader's reads of a range
// stream) is. A derived open made through a copy of a spy stream's slots, with the
// filter's own stream object as base (the image data under kind 19), is logged with
// stream -1 and belongs to the SpyIo most recently made on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/abi.h"

struct SpyCall {
    enum Op { Tell, Read, Seek, OpenDerived, Close } op;
    int stream = 0;       // 0 the wrapped base; 1, 2, ... derived streams in order of opening;
                          // OpenDerived: the stream named as base, -1 when it is none of ours
    uint32_t arg = 0;     // Read: count asked; Seek: mode; OpenDerived: kind
    int64_t value = 0;    // Read: delivered; Seek: offset; Tell: position; OpenDerived: new stream or -1
    int32_t result = 0;
    HostIo* base = nullptr;  // OpenDerived: base named in the parameters
    uint32_t one = 0;        // OpenDerived: its fourth argument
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
    uint32_t streamKind(int number) const;  // 0 the base, else the kind it was opened as
    std::vector<SpyCall> Calls(SpyCall::Op op, int stream = -1) const;

    std::vector<SpyCall> calls;
    bool fakeInflate = false;  // kind 19 from a test-side inflater instead of the host's
    uint32_t fakeInflateMaxRead = 0;  // deliver at most this many bytes per read (0: as asked)
    bool refuseRange = false;
    bool refuseInflate = false;

    struct Stream;

private:
    std::vector<Stream*> streams_;
    SpyIo* previous_ = nullptr;  // the thread's SpyIo before this one
    friend struct SpyOps;
};
