// Opening a stream: answer the host's file record, start a fresh state, read and
// validate IHDR and describe the image in the BitmapHeader.
#include <cstring>

#include "filter/heap.h"
#include "filter/host_calls.h"
#include "filter/instance.h"
#include "decode/stream_close.h"
#include "png/byte_order.h"
#include "png/chunk_io.h"
#include "png/chunk_types.h"
#include "png/pixel_format.h"

namespace {
constexpr uint32_t kFileFlagsAnswer = 4;
constexpr uint32_t kFilterFlagsAnswer = 0x10100;
constexpr char kFormatName[4] = {'P', 'N', 'G', '\0'};
constexpr int32_t kSignatureSize = 8;
constexpr uint32_t kIhdrDataSize = 13;
constexpr uint32_t kIhdrReadSize = kIhdrDataSize + kChunkCrcSize;
constexpr uint32_t kFirstTagId = 500;
constexpr int kOptionHandleWord = 3;
constexpr uint8_t kMaxInterlaceMethod = 1;
constexpr uint32_t kWideDepth = 16;
constexpr uint32_t kLoweredDepth = 8;
}  // namespace

extern "C" uint16_t VwStreamOpen(HostIo* hostStream, uint16_t version, void*, HostFileInfo* info,
                                 FilterInstance* instance) {
    StreamState* s = &instance->state;
    // A host that opens again without closing would otherwise leak the earlier
    // stream's buffers when the state is zeroed.
    ReleaseStreamMemory(s);
    std::memset(s, 0, sizeof(StreamState));

    if (info->extension) s->optionHandle = info->extension[kOptionHandleWord];
    if (info->flags & kFileFlagXmpProperties)
        s->xmpAsProperties = 1;
    else if (info->flags & kFileFlagXmpRawData)
        s->xmpAsRawData = 1;

    if (version != kInterfaceVersion) return kStatusBadStream;

    info->flags = kFileFlagsAnswer;
    info->filterFlags = kFilterFlagsAnswer;
    std::memcpy(info->formatName, kFormatName, sizeof(kFormatName));

    s->hostIo = hostStream;
    s->scratch = static_cast<uint8_t*>(HeapAllocate(kScratchSize));
    if (!s->scratch) return kStatusNoMemory;

    io::Seek(s->hostIo, kSeekAbsolute, kSignatureSize);  // any 8 bytes pass as the signature

    s->save.rowIndex = 0;
    s->save.optionsRead = 0;
    s->save.nextTagId = kFirstTagId;

    int32_t headerStatus = ReadChunkHeader(s);
    if (s->chunkType != kChunkIHDR || s->chunkLength != kIhdrDataSize || headerStatus != kIoOk)
        return kStatusBadStream;

    // The CRC comes along unexamined; a short read leaves zeros, never old heap bytes.
    ReadIntoScratch(s, kIhdrReadSize);
    const uint8_t* ihdr = s->scratch;

    BitmapHeader* h = &s->bitmapHeader;
    std::memset(h, 0, sizeof(BitmapHeader));
    h->headerSize = sizeof(BitmapHeader);

    s->width = LoadBe32(ihdr);
    s->height = LoadBe32(ihdr + 4);
    s->bitDepth = ihdr[8];
    s->colorType = ihdr[9];
    s->compressionMethod = ihdr[10];
    if (s->compressionMethod != 0) return kStatusBadCompression;
    s->filterMethod = ihdr[11];
    s->interlaceMethod = ihdr[12];

    uint16_t result = kStatusOk;
    if (s->width == 0 || s->height == 0) result = kStatusBadStream;
    if (s->interlaceMethod > kMaxInterlaceMethod) result = kStatusBadStream;

    h->width = s->width;
    h->height = s->height;
    h->width2 = s->width;
    h->fixedOne1 = 1;
    h->fixedOne2 = 1;

    const PixelFormat format = DescribePixelFormat(s->colorType, s->bitDepth);
    if (format.accepted) {
        h->imageKind = format.imageKind;
        h->bitsPerPixel = format.bitsPerPixel;
        h->transparencyKind = format.transparencyKind;
        s->pixelBits = format.pixelBits;
    } else {
        result = kStatusBadStream;
    }
    if (h->bitsPerPixel == kWideDepth) h->bitsPerPixel = kLoweredDepth;  // samples are delivered 8-bit at most
    return result;
}
