#include "filter/heap.h"

// The process heap, as the interface defines it: Windows' own; elsewhere the C
// library's.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cstdlib>
#endif

#ifdef PNGF_HEAP_INSTRUMENTS
#include <atomic>

// Test builds only: the shipped library keeps no counters, so instances on different
// threads share nothing here.
namespace {
std::atomic<uint64_t> failAt{0};
std::atomic<bool> failLater{false};  // every allocation after failAt fails as well
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> live{0};
}  // namespace

void HeapFailAllocationAt(uint64_t n) {
    failLater = false;
    failAt = n == 0 ? 0 : allocations.load() + n;
}
void HeapFailAllocationsFrom(uint64_t n) {
    HeapFailAllocationAt(n);
    failLater = n != 0;
}
uint64_t HeapLiveBlocks() { return static_cast<uint64_t>(live.load()); }
uint64_t HeapAllocationCount() { return allocations.load(); }
#endif

void* HeapAllocate(size_t size) {
#ifdef PNGF_HEAP_INSTRUMENTS
    const uint64_t n = ++allocations;
    const uint64_t target = failAt.load(std::memory_order_relaxed);
    if (target != 0 && (n == target || (n > target && failLater.load(std::memory_order_relaxed)))) return nullptr;
#endif
#ifdef _WIN32
    void* block = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
#else
    void* block = std::malloc(size == 0 ? 1 : size);
#endif
#ifdef PNGF_HEAP_INSTRUMENTS
    if (block) ++live;
#endif
    return block;
}

void HeapRelease(void* block) {
    if (!block) return;
#ifdef PNGF_HEAP_INSTRUMENTS
    --live;
#endif
#ifdef _WIN32
    ::HeapFree(GetProcessHeap(), 0, block);
#else
    std::free(block);
#endif
}
