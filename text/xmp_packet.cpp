// The XMP packet: routed out of the iTXt chunks by its keyword and handed to the host
// as a file region (raw-data mode) or as a stream for the host's reader (properties
// mode). The filter never looks inside the packet.
#include <cstring>

#include "filter/host_calls.h"
#include "text/text_chunks.h"
#include "text/text_parts.h"

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";  // 17 characters and the NUL
constexpr uint32_t kXmpKeywordBytes = sizeof(kXmpKeyword);
static_assert(kXmpKeywordBytes == 18);

// Keyword and NUL, flag, method, two NULs and one packet byte.
constexpr uint32_t kSmallestXmpChunk = kXmpKeywordBytes + 5;
constexpr uint32_t kLeastLengthAfterKeyword = 5;
constexpr uint32_t kCompressionBytes = 2;

bool FitsIn32(uint64_t v) { return v <= UINT32_MAX; }

}  // namespace

int32_t RouteInternationalTextChunk(FilterInstance* instance) {
    StreamState& s = instance->state;
    uint32_t told = 0;
    // With no known position nothing may be read: there would be no way back.
    if (io::Tell(s.hostIo, &told) != kIoOk) return PutInternationalTextChunk(instance);
    if (s.chunkLength < kSmallestXmpChunk) return PutInternationalTextChunk(instance);
    // Only bytes read now count: scratch may still hold an earlier chunk, and a host
    // may deliver the 18 bytes in pieces.
    uint32_t have = 0;
    io::ReadFull(s.hostIo, s.scratch, kXmpKeywordBytes, &have);
    const bool isXmp = have == kXmpKeywordBytes && s.scratch[kXmpKeywordBytes - 1] == 0 &&
                       std::memcmp(s.scratch, kXmpKeyword, kXmpKeywordBytes) == 0;
    if (isXmp && (s.xmpAsRawData || s.xmpAsProperties) &&
        FitsIn32(uint64_t{told} + s.chunkLength))
        PutXmpPacket(instance, told + kXmpKeywordBytes, s.chunkLength - kXmpKeywordBytes);
    const int32_t back = io::Seek(s.hostIo, kSeekAbsolute, static_cast<int32_t>(told));
    if (back != kIoOk || isXmp) return back;
    return PutInternationalTextChunk(instance);
}

void PutXmpPacket(FilterInstance* instance, uint32_t start, uint32_t length) {
    StreamState& s = instance->state;
    if (!FitsIn32(uint64_t{start} + length)) return;
    if (io::Seek(s.hostIo, kSeekAbsolute, static_cast<int32_t>(start)) != kIoOk) return;
    if (length < kLeastLengthAfterKeyword) return;
    if (io::Seek(s.hostIo, kSeekRelative, static_cast<int32_t>(kCompressionBytes)) != kIoOk) return;

    // Language tag and translated keyword. Blocks may run past the chunk data; a NUL
    // found there leaves offset at or past length and so yields no packet.
    uint64_t offset = kCompressionBytes;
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
        if (io::OpenDerived(s.hostIo, &packet, kDerivedRange, &range) != kIoOk || !packet) return;
        hostcall::BeginTag(instance, kTagXmpProperties, kXmpPropertiesId, nullptr);
        XMPSPutDocPropsImp(packet, instance->routines, instance->user1, instance->user2);
        hostcall::EndTag(instance, kTagXmpProperties, kXmpPropertiesId);
        io::Close(packet);
    }
}
