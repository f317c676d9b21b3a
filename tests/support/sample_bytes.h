// Deterministic sample data of three kinds, for decompression tests and benchmarks.
// Header-only so benchmarks can use it without the test libraries.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class SampleKind { Random, Text, Image };

inline std::vector<uint8_t> SampleBytes(SampleKind kind, size_t size, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    if (kind == SampleKind::Random) {
        while (out.size() < size) out.push_back(static_cast<uint8_t>(rng()));
    } else if (kind == SampleKind::Text) {
        static const char* words[] = {"the ",   "stream ", "of ",    "rows ", "inflates ",
                                      "once, ", "image ",  "text\n", "a ",    "chunk ",
                                      "zlib ",  "window ", "seek ",  "back. "};
        while (out.size() < size)
            for (const char* c = words[rng() % 14]; *c && out.size() < size; ++c) out.push_back(uint8_t(*c));
    } else {
        // Smooth gradients with some noise and a filter-type byte every 97 bytes,
        // compressing about as well as photographs do.
        while (out.size() < size) {
            size_t i = out.size();
            out.push_back(i % 97 == 0 ? uint8_t(rng() % 5)
                                      : uint8_t((i / 3 + (i / 97) * 2 + rng() % 9) & 0xFF));
        }
    }
    return out;
}
