// The decode benchmark's wuffs peer (bench/wuffs_peer.c).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the PNG `file` to a whole image and frees it again. Null on success, else
// wuffs's message; `firstByte` gets the image's first byte, so the work is not lost.
const char* WuffsPeerDecode(const uint8_t* file, size_t size, int ignoreChecksum, uint8_t* firstByte);

// Inflates the zlib datastream `in` (Adler-32 checked) into `out` in windows of
// `window` bytes, each written over the last (`out` holds one window; the whole data
// when `window` is their size), the input taken `inputChunk` bytes at a time.
// Null on success, else wuffs's message; `produced` gets the bytes that came.
const char* WuffsPeerInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t window, size_t inputChunk,
                             uint64_t* produced);

#ifdef __cplusplus
}
#endif
