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

#ifdef __cplusplus
}
#endif
