// The image data stream's own state, seen by png/ only; the stream state holds its
// bytes (StreamState::imageData).
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Marks of the chunks entered: kept in the instance until they outgrow it, then on the
// heap, up to kMaxIndexedChunks (4 MiB of marks; 2 GiB of IDAT in 8 KiB chunks).
constexpr uint32_t kLocalChunkMarks = 96;
constexpr uint32_t kMaxIndexedChunks = 1u << 18;
// Past the marks' room the last chunks entered keep theirs, so that a decompressor's
// step back into them stays one seek, and the older ones thin out evenly: with 64
// marks at least for them, a step back walks at most 1/32 of the chain.
constexpr uint32_t kDenseRecentChunks = 32;
static_assert(kLocalChunkMarks - kDenseRecentChunks >= 64);

// An IDAT chunk the image data stream has entered, so that a later seek can land in
// it by one absolute seek of the base.
struct IdatChunkMark {
    uint32_t ordinal;      // 0 for the first IDAT chunk
    uint32_t dataStart;    // file position of its first data byte
    uint32_t joinedStart;  // joined position of that byte
    uint32_t length;       // data bytes, as far as 32-bit positions reach
};

// Where joined positions lie: a mark of every chunk with data entered but the first
// (reached through its header, as a walk from the start is), in the order of the data,
// so that a step back to any of them is one absolute seek. Marks are added as chunks
// are met for the first time, while joined positions rise. When they fill their room
// and the heap gives no more, the older chunks keep the marks of every `stride`-th
// (doubling as it must), those of the last kDenseRecentChunks stay.
struct ChunkMarks {
    IdatChunkMark* heap;  // the marks once they outgrow `local`; null: they are in `local`
    uint32_t heapCapacity;
    uint32_t count;
    uint32_t stride;  // when room runs out, the older marks kept are of its multiples
    bool full;        // no more room: the heap refused it, or kMaxIndexedChunks is reached
    bool closed;      // positions stopped rising (they wrapped): no more marks
    IdatChunkMark local[kLocalChunkMarks];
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

    uint32_t chunkOrdinal;  // of the current chunk
    uint32_t chunksSeen;    // ordinals below this have been entered

    ChunkMarks marks;

    // A base operation failed, so the base may stand anywhere: it goes back to
    // basePosition by one absolute seek before it is moved again.
    bool baseLost;
};
static_assert(offsetof(ImageDataStream, io) == 0);
static_assert(sizeof(ImageDataStream) == kImageDataStreamBytes && alignof(ImageDataStream) <= 8);

// The stream state's image data stream, zeroed with the state.
inline ImageDataStream& ImageDataOf(StreamState* s) { return s->imageData.View(); }
inline const ImageDataStream& ImageDataOf(const StreamState* s) { return s->imageData.View(); }
