// Writing a decoded RGBA8 image: PNG through libpng, or PAM (always RGB_ALPHA), to a
// byte sink the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The rows of an image, each width x 4 bytes, in blocks of blockRows rows each.
struct RgbaRows {
    uint32_t width = 0;
    uint32_t height = 0;  // rows present; may be fewer than the image had
    uint8_t* const* blocks = nullptr;
    size_t blockRows = 1;
    uint8_t* Row(uint32_t y) const { return blocks[y / blockRows] + y % blockRows * (size_t{width} * 4); }
};

// Where encoded bytes go; a failure is kept by the sink and ends the writing.
class ByteSink {
public:
    virtual void Write(const void* bytes, size_t n) = 0;
    virtual bool failed() const = 0;

protected:
    ~ByteSink() = default;
};

enum class PngLayout { Rgba, Rgb, Grey };

// The smallest layout that keeps every pixel: no alpha when all are opaque, grey
// when every pixel has equal red, green and blue.
PngLayout ChoosePngLayout(const RgbaRows& image);

// False with a message; the caller decides what becomes of a partial output. The rows
// of an Rgb or Grey layout are packed in place, so the image is spent.
bool WritePng(ByteSink& sink, const RgbaRows& image, PngLayout layout, std::string* error);
// The PAM header for an image of `height` rows; the rows follow it as they are.
std::string PamHeader(uint32_t width, uint32_t height);
