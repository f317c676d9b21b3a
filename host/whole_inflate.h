// Whole-image inflate for the decompressing stream: when an image datastream's
// decompressed bytes fit a budget, its compressed bytes are read to the end and
// inflated by libdeflate in one call into one buffer, from which row reads are then
// served. libdeflate is several times faster than zlib's streaming inflate, at the
// price of holding the compressed and the decompressed data at once.
//
// Any outcome other than complete success (data larger than the budget, corrupt or
// truncated data, a base failure, no memory) leaves nothing behind, and the stream
// takes its zlib cursors instead, which report such data byte-exactly.
#pragma once

#include <cstdint>

#include "host/inflate_cursor.h"

// 0 turns the path off (the default: streams stay within their cursors' memory).
uint64_t SetWholeInflateBudget(uint64_t bytes);  // returns the previous budget
uint64_t WholeInflateBudget();

// Most bytes the whole-image path has held at once (compressed input plus output
// pages written) since the last reset; its buffers are regions of the stream's pool
// (host/inflate_pool.h), mapped, not taken from malloc.
uint64_t WholeInflatePeakBytes();
void ResetWholeInflatePeak();

struct WholeImage {
    uint8_t* data = nullptr;  // a region of the pool
    uint64_t size = 0;
    uint64_t held = 0;  // the pages written, counted in WholeInflatePeakBytes
};

// Reads `in` from position 0 to its end and inflates it (zlib framing) into `out`,
// with the buffers of `memory`'s pool. At most `budget` bytes come out, and at most
// `expectedMost` when the host knows that bound (0: unknown), which keeps a small
// image's buffers small; compressed data larger than such data can be (beyond what
// deflate's framing adds) or output past it give up, as data over the budget do.
// True on success; false leaves `out` empty and the base position unknown.
bool InflateWhole(BaseInput& in, uint64_t budget, uint64_t expectedMost, InflateMemory& memory, WholeImage* out);
void FreeWhole(WholeImage* image, InflateMemory& memory);
