// Reading the images that pnghost writes, and a plain libpng decode to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba8Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4, rows top to bottom
    const uint8_t* At(uint32_t x, uint32_t y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// A PAM file of TUPLTYPE RGB_ALPHA, MAXVAL 255; false when it is anything else.
bool ReadPamFile(const std::string& path, Rgba8Image* out, std::string* error);
// Any PNG through libpng, expanded to RGBA8 (16-bit samples cut to their high byte,
// no gamma); also reports libpng's colour type of the file.
bool ReadPngFile(const std::string& path, Rgba8Image* out, std::string* error, int* colorType = nullptr);
