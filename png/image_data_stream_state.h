// The image data stream's own state, seen by png/ only; the stream state holds its
// bytes (StreamState::imageData).
#pragma once

#include <cstdint>

#include "filter/instance.h"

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

    // A base operation failed, so the base may stand anywhere: it goes back to
    // basePosition by one absolute seek before it is moved again.
    bool baseLost;
};
static_assert(offsetof(ImageDataStream, io) == 0);
static_assert(sizeof(ImageDataStream) == kImageDataStreamBytes && alignof(ImageDataStream) <= 8);

// The stream state's image data stream, zeroed with the state.
inline ImageDataStream& ImageDataOf(StreamState* s) { return s->imageData.View(); }
inline const ImageDataStream& ImageDataOf(const StreamState* s) { return s->imageData.View(); }
