// Writing a decoded RGBA8 image: PNG through libpng, or PAM (always RGB_ALPHA), to a
// byte sink the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The rows of an image, each width x 4 bytes; they need not lie together.
struct RgbaRows {
    uint32_t width = 0;
    uint32_t height = 0;  // rows present; may be fewer than the image had
    const uint8_t* const* rows = nullptr;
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

// False with a message; the caller decides what becomes of a partial output.
bool WritePng(ByteSink& sink, const RgbaRows& image, PngLayout layout, std::string* error);
// The PAM header for an image of `height` rows; the rows follow it as they are.
std::string PamHeader(uint32_t width, uint32_t height);
