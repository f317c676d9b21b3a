// The benchmarks' PNG files: each file's bytes, its header and its joined IDAT data,
// read from a folder (bench/make-corpus.sh, bench/make-icons.sh). Header-only: each
// benchmark program is one source file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/adam7_reads.h"

struct PngFile {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> idat;  // the joined IDAT data: one zlib datastream
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, interlace = 0;
    uint32_t bitsPerPixel = 0;
    uint64_t inflatedSize = 0;  // of the image data, filter bytes included
    double megapixels() const { return double(width) * height / 1e6; }
};

inline uint32_t PngBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The header and IDAT data of `f.file`; false when it is no PNG this reads.
inline bool ParsePngFile(PngFile& f) {
    const std::vector<uint8_t>& b = f.file;
    if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return false;
    f.width = PngBe32(&b[16]);
    f.height = PngBe32(&b[20]);
    f.bitDepth = b[24];
    f.colorType = b[25];
    f.interlace = b[28];
    uint32_t samples = (f.colorType & 3) == 2 ? 3 : 1;
    if (f.colorType & 4) ++samples;
    f.bitsPerPixel = samples * f.bitDepth;
    uint64_t at = 8;
    while (at + 12 <= b.size()) {
        uint64_t len = PngBe32(&b[at]);
        if (len > b.size() - at - 12) return false;
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0)
            f.idat.insert(f.idat.end(), b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 8 + len));
        at += 12 + len;
    }
    f.inflatedSize = f.interlace ? Adam7Geometry(f.width, f.height, f.bitsPerPixel).totalBytes
                                 : uint64_t{f.height} * ((uint64_t{f.width} * f.bitsPerPixel + 7) / 8 + 1);
    return !f.idat.empty();
}

// Every .png of `dir` that ParsePngFile and `accept` take, in name order, as T (a
// PngFile or a type derived from it); the others are named on stderr.
template <typename T, typename Accept>
std::vector<T> LoadPngFiles(const std::string& dir, const char* program, Accept accept) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".png") paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<T> out;
    for (const std::string& p : paths) {
        T f;
        f.name = std::filesystem::path(p).stem().string();
        std::ifstream in(p, std::ios::binary | std::ios::ate);
        f.file.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(f.file.data()), static_cast<std::streamsize>(f.file.size()));
        if (ParsePngFile(f) && accept(f))
            out.push_back(std::move(f));
        else
            std::fprintf(stderr, "%s: skipping %s (not a PNG this reads)\n", program, p.c_str());
    }
    return out;
}
