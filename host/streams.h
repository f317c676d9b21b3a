// The reference host's stream objects: a base stream over a file or a memory buffer,
// and the derived streams that IoOpenDerived makes (kind 8 range, kind 19 inflate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter/abi.h"

// Faults a test or fuzzer can put into a base stream.
struct StreamFaults {
    uint32_t maxRead = 0;              // deliver at most this many bytes per read (0: no limit)
    uint64_t failAtOffset = UINT64_MAX;  // a read that reaches this byte fails after the bytes before it
    int32_t failCode = -5;
    bool failTell = false;
    uint64_t shortReadsFrom = 0;       // maxRead applies only to reads that start at or after this byte
};

struct StreamStats {
    uint64_t reads = 0;
    uint64_t seeks = 0;
    uint64_t tells = 0;
    uint64_t bytesRead = 0;
};

// Base streams. Positions are 32-bit as the interface has them; reads past the end
// report -9.
HostIo* OpenFileStream(const std::string& path);
HostIo* OpenMemoryStream(std::vector<uint8_t> bytes, StreamFaults faults = {});
// Over bytes the caller holds (a file read or mapped once) until the stream is closed.
HostIo* OpenMemoryView(const uint8_t* data, uint64_t size);
void CloseBaseStream(HostIo* io);
StreamStats* BaseStreamStats(HostIo* io);
StreamFaults* BaseStreamFaults(HostIo* io);

// Most bytes one read of a range stream (kind 8) delivers, for range streams opened
// later on the calling thread (0: as asked). Returns the previous value.
uint32_t SetDefaultRangeReadCap(uint32_t maxRead);

// IoOpenDerived of every reference-host stream (slot 6).
extern "C" int32_t HostOpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one);

// Live derived streams of this process, so tests can show every one was closed.
int64_t LiveDerivedStreams();

// Harmless filler for the slots the filter does not use.
void FillUnusedSlots(HostIo* io);

// A reference-host stream's slots: its own close, read, seek and tell, HostOpenDerived,
// and the filler for the rest.
void InitHostIo(HostIo* io, IoCloseFn close, IoReadFn read, IoSeekFn seek, IoTellFn tell);

// Where IoSeek(mode, offset) goes from `position`: an absolute offset is unsigned, a
// relative one signed. False for an unknown mode or a target before byte 0 or past
// `limit`; the stream's position is then left as it was.
bool SeekTarget(uint16_t mode, int32_t offset, uint64_t position, uint64_t limit, uint64_t* target);
