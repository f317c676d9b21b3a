#include "filter/heap.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<uint64_t> failAt{0};
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> live{0};
}  // namespace

void* HeapAllocate(size_t size) {
    uint64_t n = ++allocations;
    uint64_t target = failAt.load(std::memory_order_relaxed);
    if (target != 0 && n == target) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block) ++live;
    return block;
}

void HeapRelease(void* block) {
    if (!block) return;
    --live;
    std::free(block);
}

void HeapFailAllocationAt(uint64_t n) {
    failAt = n == 0 ? 0 : allocations.load() + n;
}

uint64_t HeapLiveBlocks() { return static_cast<uint64_t>(live.load()); }
uint64_t HeapAllocationCount() { return allocations.load(); }
