#include "host/inflate_pool.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "host/image_assembler.h"

namespace {

thread_local InflatePool* bound = nullptr;

constexpr uint64_t kHugePage = 2u << 20;
// Enough for every buffer of one stream's eight cursors, and of a text stream beside it.
constexpr size_t kMaxKeptBlocks = 64;

// Reserved, not committed: only the pages an image writes become memory. Huge pages
// where the system grants them: tens of megabytes in 4 KiB pages cost more in faults
// than libdeflate saves.
uint8_t* Map(uint64_t bytes) {
    void* p = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) munmap(p, aligned - at);
    if (aligned + bytes < at + bytes + kHugePage) munmap(reinterpret_cast<void*>(aligned + bytes), at + kHugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // advice only
    return reinterpret_cast<uint8_t*>(aligned);
}

// Whether `list` can take one more entry without throwing from a routine that zlib
// and the streams call.
template <typename T>
bool Room(std::vector<T>& list, size_t most) {
    if (list.size() < list.capacity()) return true;
    try {
        list.reserve(most);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return list.size() < list.capacity();
}

}  // namespace

InflatePool::~InflatePool() {
    for (const Region& r : regions_) munmap(r.data, r.bytes);
    for (const Block& b : blocks_) std::free(b.data);
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

uint64_t InflatePool::TakeExpectedImage() {
    const uint64_t bytes = expected_;
    expected_ = 0;
    return bytes;
}

uint8_t* InflatePool::TakeRegion(uint64_t bytes) {
    Region* fit = nullptr;
    for (Region& r : regions_)
        if (!r.inUse && r.bytes >= bytes && (!fit || r.bytes < fit->bytes)) fit = &r;
    if (!fit) {
        // A region too small for what is asked now (the budget grew) is not kept.
        for (size_t i = 0; i < regions_.size();)
            if (!regions_[i].inUse && regions_[i].bytes < bytes) {
                munmap(regions_[i].data, regions_[i].bytes);
                regions_.erase(regions_.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        if (!Room(regions_, regions_.size() + 2)) return nullptr;
        uint8_t* data = Map(bytes);
        if (!data) return nullptr;
        ++regionsMapped_;
        regions_.push_back({data, bytes, false});
        fit = &regions_.back();
    }
    fit->inUse = true;
    return fit->data;
}

void InflatePool::GiveRegion(uint8_t* data) {
    for (Region& r : regions_)
        if (r.data == data) r.inUse = false;
}

void* InflatePool::TakeBlock(uint64_t bytes) {
    for (size_t i = blocks_.size(); i-- > 0;)
        if (blocks_[i].bytes == bytes) {
            void* data = blocks_[i].data;
            blocks_.erase(blocks_.begin() + static_cast<long>(i));
            return data;
        }
    return bytes > SIZE_MAX ? nullptr : std::malloc(static_cast<size_t>(bytes));
}

void InflatePool::GiveBlock(void* block, uint64_t bytes) {
    if (!block) return;
    if (blocks_.size() < kMaxKeptBlocks && Room(blocks_, kMaxKeptBlocks)) {
        blocks_.push_back({block, bytes});
        return;
    }
    std::free(block);
}

libdeflate_decompressor* InflatePool::Decompressor() {
    if (!decompressor_) decompressor_ = libdeflate_alloc_decompressor();
    return decompressor_;
}

InflatePool* BindInflatePool(InflatePool* pool) {
    InflatePool* before = bound;
    bound = pool;
    return before;
}

InflatePool* BoundInflatePool() { return bound; }

void ExpectImageOfHeader(const BitmapHeader& header) {
    if (bound) bound->ExpectImage(ImageDataBound(header));
}
