// Chunk types as the four type bytes read big-endian; a type matches only when all
// four bytes are equal, case included.
#pragma once

#include <cstdint>

constexpr uint32_t ChunkTypeOf(const char (&name)[5]) {
    return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

constexpr uint32_t kChunkIHDR = ChunkTypeOf("IHDR");
constexpr uint32_t kChunkIDAT = ChunkTypeOf("IDAT");
constexpr uint32_t kChunkIEND = ChunkTypeOf("IEND");
constexpr uint32_t kChunkPLTE = ChunkTypeOf("PLTE");
constexpr uint32_t kChunkTRNS = ChunkTypeOf("tRNS");
constexpr uint32_t kChunkGAMA = ChunkTypeOf("gAMA");
constexpr uint32_t kChunkPHYS = ChunkTypeOf("pHYs");
constexpr uint32_t kChunkTEXT = ChunkTypeOf("tEXt");
constexpr uint32_t kChunkZTXT = ChunkTypeOf("zTXt");
constexpr uint32_t kChunkITXT = ChunkTypeOf("iTXt");
static_assert(kChunkIHDR == 0x49484452 && kChunkIDAT == 0x49444154 && kChunkIEND == 0x49454E44);

constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kChunkCrcSize = 4;
constexpr uint32_t kChunkLengthBadBit = 0x80000000u;  // beyond the PNG limit of 2^31 - 1
