// The instance block and the per-stream state. Only the SaveRecord prefix and the
// order of the instance's parts are seen by hosts; the rest is the filter's own.
#pragma once

#include <cstdint>

#include "decode/adam7.h"
#include "filter/abi.h"

constexpr int kRowCacheSize = 2048;
constexpr uint32_t kScratchSize = 4096;

constexpr int kRecentChunks = 32;
constexpr int kChunkCheckpoints = 64;
constexpr uint32_t kMaxIndexedChunks = 1u << 18;  // 4 MiB of marks; 2 GiB of IDAT in 8 KiB chunks

// An IDAT chunk the image data stream has entered, so that a later seek can land in
// it by one absolute seek of the base.
struct IdatChunkMark {
    uint32_t ordinal;      // 0 for the first IDAT chunk
    uint32_t dataStart;    // file position of its first data byte
    uint32_t joinedStart;  // joined position of that byte
    uint32_t length;       // data bytes, as far as 32-bit positions reach
};

// The joined IDAT data, presented to the host as a stream object of its own kind.
struct ImageDataStream {
    HostIo io;  // first: the host uses the record's address as a HostIo
    HostIo* baseIo;
    uint32_t chunkDataStart;
    uint32_t chunkEnd;
    uint32_t basePosition;
    uint32_t firstDataStart;
    uint32_t joinedPosition;

    // Chunks walked so far: the last kRecentChunks entered, by ordinal modulo their
    // count, and checkpoints every checkpointStride-th chunk, the stride doubling
    // whenever they fill up. Fixed size, whatever the number of chunks.
    uint32_t chunkOrdinal;  // of the current chunk
    uint32_t chunksSeen;    // ordinals below this have been entered
    uint32_t checkpointStride;
    uint32_t checkpointCount;
    IdatChunkMark recent[kRecentChunks];
    IdatChunkMark checkpoints[kChunkCheckpoints];

    // Every chunk with data entered so far but the first, in file order, on the heap,
    // so that a step back to any of them is one absolute seek. It grows by doubling
    // up to kMaxIndexedChunks; past that, or when the heap refuses, the marks above
    // still bound the walk.
    IdatChunkMark* index;
    uint32_t indexCount;
    uint32_t indexCapacity;
    bool indexClosed;  // no more entries: full, refused, or positions wrapped
};
static_assert(offsetof(ImageDataStream, io) == 0);

struct StreamState {
    SaveRecord save;  // must stay first: hosts copy these 48 bytes out and back

    HostIo* hostIo;
    uint8_t* scratch;
    uint32_t chunkLength;
    uint32_t chunkType;

    // IHDR
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colorType;
    uint8_t compressionMethod;
    uint8_t filterMethod;
    uint8_t interlaceMethod;
    uint32_t reportedPixelBits;  // the pixel-bits property: 0 for 8-bit grey and alpha, not the stored bits

    // Host configuration
    uint64_t optionHandle;
    uint32_t xmpAsRawData;
    uint32_t xmpAsProperties;
    uint32_t breakAfterSection;

    // Palette, transparency, gamma
    uint32_t paletteCount;
    uint32_t paletteClamp;
    uint32_t gammaChunkOffset;  // file offset of the gAMA chunk whose tables apply; 0: none
    const uint8_t* gammaTable4;
    const uint8_t* gammaTable8;

    // Image data
    ImageDataStream imageData;
    uint32_t imageDataOffset;
    HostIo* inflated;

    // Row geometry. Sizes are checked to fit 32 bits when set up; pass offsets are
    // kept wide so read positions can be checked against the stream's 32-bit offset.
    uint32_t rowBytes;
    uint32_t passRowBytes[adam7::kPassCount];
    uint64_t passDataOffset[adam7::kPassCount];
    uint32_t pixelBytes;
    uint32_t rowsReady;  // 1 once the section set up every row buffer the reads need

    uint8_t* rowBuffer;
    uint8_t* prevRow;
    uint8_t* passRow[adam7::kPassCount];
    uint8_t* passPrevRow[adam7::kPassCount];
    uint8_t* alphaRow;

    uint8_t* rowCache[kRowCacheSize];
    uint8_t* passRowCache[adam7::kPassCount][kRowCacheSize];
    uint32_t rowCacheEnd;  // no cache entry at or above this index was ever allocated

    BitmapHeader bitmapHeader;  // the last part of the state
};
static_assert(offsetof(StreamState, save) == 0);

struct FilterInstance {
    StreamState state;
    SoRoutine routines[kRoutineTableSize];
    uint64_t user1;
    uint64_t user2;
    FilterInstance* self;
};
