// The buffers of the decompressing streams, kept by a host from one file to the next:
// the whole-image inflate's mapped regions and its libdeflate state, and the heap
// blocks of the zlib cursors. A host makes one pool for each filter instance it
// drives (pnghost: one per job) and binds it to the thread that drives it; streams
// opened there take their buffers from it and give them back at their close, so a
// batch of files maps, unmaps and trims nothing once the first files have set the
// pool's size. Streams opened with no pool bound use a pool of their own, which goes
// with them.
//
// A pool also carries the size of the image the host expects next (ExpectImage),
// which the next image stream opened on its thread takes: it inflates a small image
// into windows of that size, and it streams at once an image whose least size
// outgrows the whole-image budget instead of trying that path first. The size only
// steers: any data, larger than it said or not, decode the same.
//
// A pool serves one thread at a time; its regions stay mapped, and the pages an
// image wrote stay with it, until it is destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/abi.h"

struct libdeflate_decompressor;

// The fewest and the most bytes an image's data can decompress to (most 0: unknown).
struct ImageDataRange {
    uint64_t least = 0;
    uint64_t most = 0;
};

class InflatePool {
public:
    InflatePool() = default;
    ~InflatePool();
    InflatePool(const InflatePool&) = delete;
    InflatePool& operator=(const InflatePool&) = delete;

    // What the next image stream's data can decompress to.
    void ExpectImage(ImageDataRange range) { expected_ = range; }
    ImageDataRange TakeExpectedImage();

    // A mapped region of at least `bytes`, or null; `granted` receives its size. A
    // region given back is handed out again before any new one is mapped. Regions
    // below 2 MiB come in powers of two from 64 KiB, in small pages, so that a
    // small image's first pages cost no huge-page clearing; larger ones in whole
    // huge pages where the system grants them.
    uint8_t* TakeRegion(uint64_t bytes, uint64_t* granted);
    void GiveRegion(uint8_t* data);

    // A heap block of `bytes`, or null; blocks given back are kept for their size.
    void* TakeBlock(uint64_t bytes);
    void GiveBlock(void* block, uint64_t bytes);

    // The one libdeflate state of the pool, or null without memory.
    libdeflate_decompressor* Decompressor();

    // Regions mapped since the pool was made: a steady batch maps none.
    uint64_t RegionsMapped() const { return regionsMapped_; }

private:
    struct Region {
        uint8_t* data;
        uint64_t bytes;
        bool inUse;
    };
    struct Block {
        void* data;
        uint64_t bytes;
    };
    std::vector<Region> regions_;
    std::vector<Block> blocks_;
    libdeflate_decompressor* decompressor_ = nullptr;
    ImageDataRange expected_;
    uint64_t regionsMapped_ = 0;
};

// The pool that streams opened later on the calling thread use (null: each its own).
// Returns the previous one.
InflatePool* BindInflatePool(InflatePool* pool);
InflatePool* BoundInflatePool();

// Binds `pool` for the scope's life, then puts back the one bound before.
class InflatePoolScope {
public:
    explicit InflatePoolScope(InflatePool* pool) : before_(BindInflatePool(pool)) {}
    ~InflatePoolScope() { BindInflatePool(before_); }
    InflatePoolScope(const InflatePoolScope&) = delete;
    InflatePoolScope& operator=(const InflatePoolScope&) = delete;

private:
    InflatePool* before_;
};

// What the image data of this header can decompress to, interlaced or not (most
// saturates at UINT64_MAX). By the header alone: 16-bit samples arrive cut to 8 bits,
// 2-bit ones widened to 4, and alpha comes in rows of its own, so the two lie up to
// a factor of two apart, and more for the filter bytes of narrow rows.
ImageDataRange ImageDataRangeOf(const BitmapHeader& header);

// What a host does when the filter sends the header: the pool bound on this thread,
// if any, expects the image's data next (the filter opens its stream right after).
void ExpectImageOfHeader(const BitmapHeader& header);
