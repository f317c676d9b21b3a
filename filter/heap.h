// The process-heap layer: every block the filter owns comes from here (on Windows the
// process heap's HeapAlloc and HeapFree, elsewhere malloc and free). Test builds can
// make the n-th allocation fail and count live blocks, so out-of-memory paths and
// leaks are observable.
#pragma once

#include <cstddef>
#include <cstdint>

void* HeapAllocate(size_t size);
void HeapRelease(void* block);

// Byte buffers, the filter's usual block. A size beyond the address space fails as
// a refused allocation does.
inline uint8_t* HeapAllocateBytes(uint64_t size) {
    return size > SIZE_MAX ? nullptr : static_cast<uint8_t*>(HeapAllocate(static_cast<size_t>(size)));
}
// Releases the block and clears the name, so no second release can follow.
inline void HeapReleaseBytes(uint8_t*& block) {
    HeapRelease(block);
    block = nullptr;
}

#ifdef PNGF_HEAP_INSTRUMENTS
// Test hooks, in the static library that tests and fuzzers link only.
// FailAllocationAt(n): the n-th allocation from now (1-based) fails; 0 turns failure
// injection off. FailAllocationsFrom(n): the n-th and every later one fail.
void HeapFailAllocationAt(uint64_t n);
void HeapFailAllocationsFrom(uint64_t n);
uint64_t HeapLiveBlocks();
uint64_t HeapAllocationCount();
#endif
