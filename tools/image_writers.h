// Writing a decoded RGBA8 image: PNG through libpng, or PAM (always RGB_ALPHA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct RgbaView {
    uint32_t width = 0;
    uint32_t height = 0;  // rows present; may be fewer than the image had
    const uint8_t* pixels = nullptr;
    size_t stride = 0;  // bytes from one row to the next
};

enum class PngLayout { Rgba, Rgb, Grey };

// The smallest layout that keeps every pixel: no alpha when all are opaque, grey
// when every pixel has equal red, green and blue.
PngLayout ChoosePngLayout(const RgbaView& image);

// Write the image to an open file; false with a message. The caller owns the file
// and decides what becomes of a partial one.
bool WritePng(FILE* file, const RgbaView& image, PngLayout layout, std::string* error);
bool WritePam(FILE* file, const RgbaView& image, std::string* error);
