// The process-heap layer: every block the filter owns comes from here. Test builds can
// make the n-th allocation fail and count live blocks, so out-of-memory paths and
// leaks are observable.
#pragma once

#include <cstddef>
#include <cstdint>

void* HeapAllocate(size_t size);
void HeapRelease(void* block);

#ifdef PNGF_HEAP_INSTRUMENTS
// Test hooks, in the static library that tests and fuzzers link only.
// FailAllocationAt(n): the n-th allocation from now (1-based) fails; 0 turns failure
// injection off.
void HeapFailAllocationAt(uint64_t n);
uint64_t HeapLiveBlocks();
uint64_t HeapAllocationCount();
#endif
