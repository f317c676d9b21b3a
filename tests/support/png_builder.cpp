/*
 * Assembles PNG byte streams in memory, malformed ones included. The builder methods append to one
 * growing vector and return the builder, so chained calls lay out the file in call order. Chunks
 * all go through RawChunk, which writes length and CRC as told, while Chunk works out the real
 * ones first. FilterRows makes rows in the stored form that Idat compresses.
 */
#include "tests/support/png_builder.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes Zlib(const Bytes& raw, int level) {
    // compressBound gives the worst case, so the buffer cannot run short. size goes in as capacity
    // and comes back as the bytes used.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), level) != Z_OK) throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

uint32_t Crc32(const std::string& type, const Bytes& data) {
    // The CRC covers type and data but not the length field. Four characters are read, so type
    // must hold at least that many.
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // crc32 with a null buffer answers its initial value, 0, whatever c is.
    if (data.empty()) return static_cast<uint32_t>(c);
    return static_cast<uint32_t>(crc32(c, data.data(), data.size()));
}

PngBuilder& PngBuilder::Append(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

PngBuilder& PngBuilder::Signature() { return Append({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}); }

PngBuilder& PngBuilder::RawChunk(uint32_t lengthField, const std::string& type, const Bytes& data, uint32_t crc) {
    Append(Be32(lengthField));
    bytes.insert(bytes.end(), type.begin(), type.begin() + 4);
    Append(data);
    return Append(Be32(crc));
}

PngBuilder& PngBuilder::Chunk(const std::string& type, const Bytes& data) {
    return RawChunk(static_cast<uint32_t>(data.size()), type, data, Crc32(type, data));
}

PngBuilder& PngBuilder::Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace,
                             uint8_t compression, uint8_t filter) {
    Bytes d = Be32(w);
    Bytes hh = Be32(h);
    d.insert(d.end(), hh.begin(), hh.end());
    // The header's field order differs from the parameter order: interlace comes last here.
    d.insert(d.end(), {depth, color, compression, filter, interlace});
    // Only an empty builder gets the signature; bytes appended earlier suppress it.
    if (bytes.empty()) Signature();
    return Chunk("IHDR", d);
}

PngBuilder& PngBuilder::Idat(const Bytes& raw, size_t split) {
    Bytes z = Zlib(raw);
    // A split of 0 would keep the loop from advancing. A 10-byte stream with split 4 gives chunks
    // of 4, 4 and 2.
    if (split == 0) split = z.size() ? z.size() : 1;
    for (size_t at = 0; at < z.size(); at += split)
        Chunk("IDAT", Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + split)));
    return *this;
}

PngBuilder& PngBuilder::Iend() { return Chunk("IEND", {}); }

namespace {
uint8_t PaethPredict(int a, int b, int c) {
    // Ties favour a, then b. With a=10, b=20, c=15, p is 15 and the distances are 5, 5 and 0, so c
    // is chosen.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}
}  // namespace

Bytes FilterRows(const std::vector<Bytes>& rows, uint32_t bpp, uint8_t type) {
    return FilterRows(rows, bpp, std::vector<uint8_t>{type});
}

Bytes FilterRows(const std::vector<Bytes>& rows, uint32_t bpp, const std::vector<uint8_t>& types) {
    Bytes out;
    Bytes prev;
    for (size_t y = 0; y < rows.size(); ++y) {
        const Bytes& row = rows[y];
        const uint8_t type = types[y % types.size()];
        // The first row, and a row whose width differs from the one before, is predicted from
        // zeros.
        if (prev.size() != row.size()) prev.assign(row.size(), 0);
        out.push_back(type);
        for (size_t x = 0; x < row.size(); ++x) {
            int a = x >= bpp ? row[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
            int pred = 0;
            switch (type) {
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) >> 1; break;
                case 4: pred = PaethPredict(a, b, c); break;
                default: pred = 0;
            }
            // The difference wraps modulo 256: 3 - 5 is stored as 254.
            out.push_back(static_cast<uint8_t>(row[x] - pred));
        }
        // Predictions use unfiltered bytes, so the original row is kept, not the output.
        prev = row;
    }
    return out;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
