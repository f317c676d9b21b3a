/*
 * Recognises the XMP keyword and reports the packet behind it to the host, either as a file region
 * or as properties read from a range stream. The packet's start is found by scanning past two
 * NUL-ended fields. The stream is left wherever the work ended, so the caller must seek back.
 */
#include "text/xmp_packet.h"

#include <cstring>

#include "filter/host_calls.h"

namespace {

constexpr uint32_t kCompressionBytes = 2;

bool FitsIn32(uint64_t v) { return v <= UINT32_MAX; }

}  // namespace

bool IsXmpKeyword(const uint8_t* bytes, uint32_t count) {
    return count == kXmpKeywordBytes && bytes[kXmpKeywordBytes - 1] == 0 &&
           std::memcmp(bytes, kXmpKeyword, kXmpKeywordBytes) == 0;
}

void PutXmpPacket(FilterInstance* instance, uint32_t dataStart) {
    StreamState& s = instance->state;
    if (!s.xmpAsRawData && !s.xmpAsProperties) return;
    // The sum is taken in 64 bits. Once it fits in 32, so does every position below, since none
    // lies beyond the end of the chunk data.
    if (s.chunkLength < kSmallestXmpChunk || !FitsIn32(uint64_t{dataStart} + s.chunkLength)) return;
    // From the byte after the keyword's NUL to the end of the chunk data.
    const uint32_t start = dataStart + kXmpKeywordBytes;
    const uint32_t length = s.chunkLength - kXmpKeywordBytes;
    if (io::Seek(s.hostIo, kSeekAbsolute, static_cast<int32_t>(start)) != kIoOk) return;
    if (io::Seek(s.hostIo, kSeekRelative, static_cast<int32_t>(kCompressionBytes)) != kIoOk) return;

    // Language tag and translated keyword. Blocks may run past the chunk data; a NUL
    // found there leaves offset at or past length and so yields no packet.
    uint64_t offset = kCompressionBytes;
    // The count carries across reads, so a field may span blocks. With both fields empty, the
    // first two bytes scanned are the NULs and offset ends at 2 + 2 = 4.
    uint32_t nuls = 0;
    const uint32_t want = length < kScratchSize ? length : kScratchSize;
    while (nuls < 2 && offset < length) {
        uint32_t got = 0;
        if (io::Read(s.hostIo, s.scratch, want, &got) != kIoOk) return;
        if (got == 0) break;
        uint32_t scanned = 0;
        while (scanned < got && nuls < 2)
            if (s.scratch[scanned++] == 0) ++nuls;
        offset += scanned;
    }
    if (nuls < 2 || offset >= length) return;

    const uint32_t packetStart = start + static_cast<uint32_t>(offset);
    const uint32_t packetLength = length - static_cast<uint32_t>(offset);

    // Raw data wins when both flags are set; the host gets only position and length, not the
    // bytes.
    if (s.xmpAsRawData) {
        uint32_t handle = 0;
        hostcall::BeginEmbeddedData(instance, &handle);
        hostcall::PutEmbeddedDataInfo(instance, kItemRegion, kRegionKindFile, packetStart, packetLength);
        hostcall::PutEmbeddedDataInfo(instance, kItemEnd, 0, 0, 0);
        hostcall::EndEmbeddedData(instance, handle);
        return;
    }
    if (s.xmpAsProperties) {
        RangeStreamParams range{s.hostIo, packetStart, uint64_t{packetStart} + packetLength};
        HostIo* packet = nullptr;
        // Opening the range before the tag means a failure here leaves no tag without its end.
        if (io::OpenDerived(s.hostIo, &packet, kDerivedRange, &range) != kIoOk || !packet) return;
        hostcall::BeginTag(instance, kTagXmpProperties, kXmpPropertiesId, nullptr);
        XMPSPutDocPropsImp(packet, instance->routines, instance->user1, instance->user2);
        hostcall::EndTag(instance, kTagXmpProperties, kXmpPropertiesId);
        io::Close(packet);
    }
}
