// The one fake host stream of the tests: a wrapper over a host stream (usually the
// reference host's memory stream, whose StreamFaults give short and failing reads)
// that records every operation the filter makes on it and on the derived streams it
// opens (each wrapped in turn), and misbehaves on request: failing seeks, reads that
// stall, junk in the undelivered part of a read buffer, derived opens refused,
// answered by the test, or a kind 19 stream served by a test-side inflater.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filter/abi.h"

struct IoCall {
    enum Op { Tell, Read, Seek, OpenDerived, Close } op;
    int stream = 0;       // 0 the wrapped base; 1, 2, ... derived streams in order of opening;
                          // OpenDerived: the stream named as base (0 when it is none of ours)
    uint32_t arg = 0;     // Read: count asked; Seek: mode; OpenDerived: kind
    int64_t value = 0;    // Read: delivered; Seek: offset; Tell: position; OpenDerived: new stream or -1
    int32_t result = 0;
    HostIo* base = nullptr;  // OpenDerived: base named in the parameters
    // OpenDerived: that base is none of ours but the filter's own stream object, which
    // copied our slots (the image data a kind 19 stream is opened over).
    bool foreignBase = false;
    uint32_t one = 0;  // OpenDerived: its fourth argument
    RangeStreamParams range{};
    InflatedStreamParams inflate{};
};

class FakeStream {
public:
    // One stream as the filter sees it: the HostIo record first, so its address is
    // the stream. `fake.io` is the wrapped base, to hand to the filter (`&fake.io`,
    // or `fake.io()`).
    struct Stream : HostIo {
        FakeStream* owner = nullptr;
        HostIo* inner = nullptr;  // null for a test-side inflater
        int number = 0;
        uint32_t kind = 0;  // 0 the base, else the kind it was opened as
        bool open = true;
        struct Inflater* inflater = nullptr;
        HostIo* operator()() { return this; }
    };

    explicit FakeStream(HostIo* inner);
    ~FakeStream();
    FakeStream(const FakeStream&) = delete;
    FakeStream& operator=(const FakeStream&) = delete;

    Stream& io;                    // the wrapped base
    HostIo* const inner;           // the stream it wraps
    HostIo* streamIo(int number);  // a derived stream's wrapper, as the filter saw it
    int liveDerived() const;
    uint32_t streamKind(int number) const;  // 0 the base, else the kind it was opened as

    // Every operation on every stream, in order, with its result.
    std::vector<IoCall> calls;
    std::vector<IoCall> Calls(IoCall::Op op, int stream = -1) const;

    // The base stream's reads, seeks and tells in brief, as they were asked.
    struct Op {
        char kind;  // 'r' read, 's' seek, 't' tell
        uint32_t count;
        uint16_t mode;
        int32_t offset;
    };
    std::vector<Op> log;
    int Count(char kind) const;

    // Faults of the base stream (the wrapped stream's own StreamFaults come first).
    int seeksBeforeFailure = -1;  // -1: seeks never fail
    int32_t seekFailCode = -7;
    uint64_t stallAfterBytes = UINT64_MAX;  // from then on reads succeed with nothing delivered
    uint64_t bytesDelivered = 0;
    bool scribble = false;  // fill the undelivered part of every read buffer with 0xAA

    // Faults by operation, on every stream alike: reads, seeks, tells and derived
    // opens are counted from 1 across the base and its derived streams (closes are
    // not), and the failOperation-th fails, doing nothing and delivering nothing;
    // with failFromThenOn every later one fails too. With failedReadsDeliver a read
    // that fails still delivers what it was asked for.
    uint64_t operations = 0;
    uint64_t failOperation = 0;  // 0: none fails
    bool failFromThenOn = false;
    bool failedReadsDeliver = false;
    int32_t operationFailCode = -5;
    uint64_t operationsFailed = 0;
    // Operations on a stream after its close, and second closes: never forwarded.
    int closedUses = 0;

    // Derived streams.
    // Answers IoOpenDerived instead of the host, its stream not wrapped. It also answers
    // opens made through a filter stream that copies the base's slot, as the image data
    // stream does (IoOpenDerived names no stream of its own).
    std::function<int32_t(HostIo**, uint32_t, void*, uint32_t)> openDerived;
    bool fakeInflate = false;  // kind 19 from a test-side inflater instead of the host's
    uint32_t fakeInflateMaxRead = 0;  // deliver at most this many bytes per read (0: as asked)
    bool refuseRange = false;
    bool refuseInflate = false;
    // The host's derived streams read the unwrapped stream beneath their base, so the
    // log holds only what the filter does, not the host's own reads of that base (a
    // range stream reading the file, an inflater reading a range).
    bool hostReadsUnwrapped = false;

private:
    std::vector<Stream*> streams_;
    friend struct FakeOps;
};
