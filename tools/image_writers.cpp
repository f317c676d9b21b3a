#include "tools/image_writers.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/system_text.h"

namespace {

struct PngError {
    char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// Kept apart from the C++ objects of the caller: libpng leaves by longjmp.
bool EncodePng(FILE* file, const RgbaView& image, PngLayout layout, uint8_t* rowBuffer, PngError* err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(err->message, sizeof err->message, "libpng: out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(err->message, sizeof err->message, "libpng: out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    int colorType = layout == PngLayout::Rgba  ? PNG_COLOR_TYPE_RGB_ALPHA
                    : layout == PngLayout::Rgb ? PNG_COLOR_TYPE_RGB
                                               : PNG_COLOR_TYPE_GRAY;
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels + static_cast<size_t>(y) * image.stride;
        if (layout == PngLayout::Rgba) {
            std::memcpy(rowBuffer, src, static_cast<size_t>(image.width) * 4);
        } else {
            uint8_t* d = rowBuffer;
            for (uint32_t x = 0; x < image.width; ++x, src += 4) {
                *d++ = src[0];
                if (layout == PngLayout::Rgb) {
                    *d++ = src[1];
                    *d++ = src[2];
                }
            }
        }
        png_write_row(png, rowBuffer);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

PngLayout ChoosePngLayout(const RgbaView& image) {
    bool opaque = true, grey = true;
    for (uint32_t y = 0; y < image.height && (opaque || grey); ++y) {
        const uint8_t* p = image.pixels + static_cast<size_t>(y) * image.stride;
        for (uint32_t x = 0; x < image.width; ++x, p += 4) {
            opaque &= p[3] == 255;
            grey &= p[0] == p[1] && p[1] == p[2];
        }
    }
    if (!opaque) return PngLayout::Rgba;
    return grey ? PngLayout::Grey : PngLayout::Rgb;
}

bool WritePng(FILE* file, const RgbaView& image, PngLayout layout, std::string* error) {
    if (image.width == 0 || image.height == 0) {
        *error = "no rows to write";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    PngError err;
    if (EncodePng(file, image, layout, row.data(), &err)) return true;
    *error = err.message;
    return false;
}

bool WritePam(FILE* file, const RgbaView& image, std::string* error) {
    if (image.width == 0 || image.height == 0) {
        *error = "no rows to write";
        return false;
    }
    bool ok = std::fprintf(file, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                           image.width, image.height) > 0;
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    for (uint32_t y = 0; ok && y < image.height; ++y)
        ok = std::fwrite(image.pixels + static_cast<size_t>(y) * image.stride, 1, rowBytes, file) == rowBytes;
    if (!ok) *error = SystemErrorText(errno);
    return ok;
}
