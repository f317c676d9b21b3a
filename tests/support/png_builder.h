// Builds PNG files chunk by chunk for tests: any type, length field, payload and CRC,
// valid or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes Zlib(const Bytes& raw, int level = 6);
Bytes Be32(uint32_t v);
uint32_t Crc32(const std::string& type, const Bytes& data);

struct PngBuilder {
    Bytes bytes;

    PngBuilder& Signature();
    // A chunk with its real length and CRC.
    PngBuilder& Chunk(const std::string& type, const Bytes& data);
    // A chunk whose length field and CRC are given as they should stand.
    PngBuilder& RawChunk(uint32_t lengthField, const std::string& type, const Bytes& data, uint32_t crc);
    PngBuilder& Ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                     uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0);
    // IDAT chunks holding the zlib stream of `raw` (stored rows, filter bytes
    // included), split into pieces of at most `split` bytes (0: one chunk).
    PngBuilder& Idat(const Bytes& raw, size_t split = 0);
    PngBuilder& Iend();
    PngBuilder& Append(const Bytes& b);
    Bytes Build() const { return bytes; }
};

// Stored rows (filter type byte + data) of an image given as rows of packed data
// bytes, every row with the same filter type (0..4), filtered as an encoder would.
Bytes FilterRows(const std::vector<Bytes>& rows, uint32_t bytesPerPixel, uint8_t filterType);
// The same with row y filtered with types[y % types.size()].
Bytes FilterRows(const std::vector<Bytes>& rows, uint32_t bytesPerPixel, const std::vector<uint8_t>& types);

Bytes ReadFileBytes(const std::string& path);
