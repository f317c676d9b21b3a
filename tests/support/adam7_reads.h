// The reads row fetching makes in a decompressed image: one per stored row, at an
// absolute position, in the order output rows need them. Header-only so benchmarks
// can use it without the test libraries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct RowRead {
    uint64_t offset;  // first byte of the stored row (its filter-type byte)
    uint32_t length;  // filter-type byte and data bytes
};

struct PassGeometry {
    std::array<uint32_t, 7> rowBytes{};  // without the filter-type byte; 0 for an empty pass
    std::array<uint32_t, 7> rows{};
    std::array<uint64_t, 7> offset{};
    uint64_t totalBytes = 0;
};

// Adam7 reduced images of a w x h image of `bitsPerPixel`.
inline PassGeometry Adam7Geometry(uint32_t w, uint32_t h, uint32_t bitsPerPixel) {
    static constexpr uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    PassGeometry g;
    uint64_t at = 0;
    for (int p = 0; p < 7; ++p) {
        uint64_t cols = w > x0[p] ? (uint64_t{w} - x0[p] + dx[p] - 1) / dx[p] : 0;
        uint64_t rows = h > y0[p] ? (uint64_t{h} - y0[p] + dy[p] - 1) / dy[p] : 0;
        g.offset[p] = at;
        if (cols == 0 || rows == 0) continue;
        g.rowBytes[p] = static_cast<uint32_t>((cols * bitsPerPixel + 7) / 8);
        g.rows[p] = static_cast<uint32_t>(rows);
        at += rows * (g.rowBytes[p] + 1);
    }
    g.totalBytes = at;
    return g;
}

// Output row r needs the next row of passes {0,1,3,5} when r % 8 == 0, {6} for odd
// r, {4,5} when r % 8 is 2 or 6, and {2,3,5} when r % 8 == 4.
inline std::vector<RowRead> InterlacedRowReads(uint32_t w, uint32_t h, uint32_t bitsPerPixel) {
    PassGeometry g = Adam7Geometry(w, h, bitsPerPixel);
    std::array<uint32_t, 7> next{};
    std::vector<RowRead> reads;
    for (uint32_t r = 0; r < h; ++r) {
        std::vector<int> passes;
        if (r % 2 == 1)
            passes = {6};
        else if (r % 8 == 0)
            passes = {0, 1, 3, 5};
        else if (r % 8 == 4)
            passes = {2, 3, 5};
        else
            passes = {4, 5};
        for (int p : passes) {
            if (g.rowBytes[p] == 0 || next[p] >= g.rows[p]) continue;
            reads.push_back({g.offset[p] + uint64_t{next[p]} * (g.rowBytes[p] + 1), g.rowBytes[p] + 1});
            ++next[p];
        }
    }
    return reads;
}

inline std::vector<RowRead> SequentialRowReads(uint32_t w, uint32_t h, uint32_t bitsPerPixel) {
    uint32_t rowBytes = static_cast<uint32_t>((uint64_t{w} * bitsPerPixel + 7) / 8);
    std::vector<RowRead> reads;
    for (uint32_t r = 0; r < h; ++r) reads.push_back({uint64_t{r} * (rowBytes + 1), rowBytes + 1});
    return reads;
}
