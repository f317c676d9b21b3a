#include "host/inflate_pool.h"

// A build without libdeflate (the Windows test host) has no whole-image path, so it
// never asks for the pool's libdeflate state or regions.
#ifndef PNGF_NO_WHOLE_INFLATE
#include <libdeflate.h>
#endif
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <new>

#include "host/image_assembler.h"

namespace {

thread_local InflatePool* bound = nullptr;

constexpr uint64_t kHugePage = 2u << 20;
// Enough for every buffer of one stream's eight cursors, and of a text stream beside it.
constexpr size_t kMaxKeptBlocks = 64;

constexpr uint64_t kSmallestRegion = 64u << 10;

uint64_t RegionBytes(uint64_t bytes) {
    if (bytes >= kHugePage) return (bytes + kHugePage - 1) / kHugePage * kHugePage;
    uint64_t size = kSmallestRegion;
    while (size < bytes) size *= 2;
    return size;
}

// Reserved, not committed: only the pages an image writes become memory. Huge pages
// where the system grants them: tens of megabytes in 4 KiB pages cost more in faults
// than libdeflate saves. `bytes` is a RegionBytes size. (Windows: committed, yet a
// page becomes memory only once written; no huge pages.)
#ifdef _WIN32
uint8_t* Map(uint64_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
void Unmap(uint8_t* data, uint64_t) { VirtualFree(data, 0, MEM_RELEASE); }
#else
void Unmap(uint8_t* data, uint64_t bytes) { munmap(data, bytes); }
uint8_t* Map(uint64_t bytes) {
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (bytes < kHugePage) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, kFlags, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    void* p = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, kFlags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) munmap(p, aligned - at);
    if (aligned + bytes < at + bytes + kHugePage) munmap(reinterpret_cast<void*>(aligned + bytes), at + kHugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // advice only
    return reinterpret_cast<uint8_t*>(aligned);
}
#endif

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
    for (const Region& r : regions_) Unmap(r.data, r.bytes);
    for (const Block& b : blocks_) std::free(b.data);
#ifndef PNGF_NO_WHOLE_INFLATE
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
#endif
}

ImageDataRange InflatePool::TakeExpectedImage() {
    const ImageDataRange range = expected_;
    expected_ = {};
    return range;
}

uint8_t* InflatePool::TakeRegion(uint64_t bytes, uint64_t* granted) {
    *granted = 0;
    bytes = RegionBytes(bytes);
    Region* fit = nullptr;
    for (Region& r : regions_)
        if (!r.inUse && r.bytes >= bytes && (!fit || r.bytes < fit->bytes)) fit = &r;
    if (!fit) {
        // A region too small for what is asked now (the budget grew) is not kept.
        for (size_t i = 0; i < regions_.size();)
            if (!regions_[i].inUse && regions_[i].bytes < bytes) {
                Unmap(regions_[i].data, regions_[i].bytes);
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
    *granted = fit->bytes;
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
#ifndef PNGF_NO_WHOLE_INFLATE
    if (!decompressor_) decompressor_ = libdeflate_alloc_decompressor();
#endif
    return decompressor_;
}

InflatePool* BindInflatePool(InflatePool* pool) {
    InflatePool* before = bound;
    bound = pool;
    return before;
}

InflatePool* BoundInflatePool() { return bound; }

ImageDataRange ImageDataRangeOf(const BitmapHeader& h) {
    // 1-bit grey and palette images are never of 16-bit samples cut to 8.
    const bool narrow = h.imageKind == kImageKindBilevel || h.imageKind == kImageKindIndexed;
    const bool alphaRows = h.transparencyKind == kTransparencyGreyAlpha || h.transparencyKind == kTransparencyColourAlpha;
    const uint64_t alpha = alphaRows ? 8 : 0;
    const uint64_t bits = uint64_t{h.bitsPerPixel} + alpha;
    const uint64_t leastBits = h.bitsPerPixel == 4 ? 2 + alpha : bits, mostBits = narrow ? bits : 2 * bits;
    using Wide = unsigned __int128;
    const Wide pixels = static_cast<Wide>(h.width) * h.height;
    // Every pixel once at the least; at the most also each row's filter byte and last
    // part-byte: Adam7's seven passes hold at most 15/8 of the height plus seven rows.
    const Wide least = pixels * leastBits / 8;
    const Wide most = (pixels * mostBits + 7) / 8 + 4 * static_cast<Wide>(h.height) + 14;
    auto clamp = [](Wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); };
    return {clamp(least), clamp(most)};
}

void ExpectImageOfHeader(const BitmapHeader& header) {
    if (bound) bound->ExpectImage(ImageDataRangeOf(header));
}
