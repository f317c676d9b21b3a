/*
 * Loads images into top-to-bottom RGBA8 buffers by two routes: a strict parser for one form of
 * PAM, and a libpng decode that turns the file's colour types into that layout. ReadPngFile owns
 * the file handle, message buffer and row-pointer vector and lends them to Decode, so they survive
 * a longjmp out of libpng. A failed read may leave *out partly filled.
 */
#include "tests/support/image_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

bool ReadPamFile(const std::string& path, Rgba8Image* out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    if (!std::getline(f, line) || line != "P7") {
        *error = "not a PAM file";
        return false;
    }
    uint64_t w = 0, h = 0, depth = 0, maxval = 0;
    std::string tuple;
    while (std::getline(f, line) && line != "ENDHDR") {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "WIDTH") in >> w;
        if (key == "HEIGHT") in >> h;
        if (key == "DEPTH") in >> depth;
        if (key == "MAXVAL") in >> maxval;
        if (key == "TUPLTYPE") in >> tuple;
    }
    if (line != "ENDHDR" || depth != 4 || maxval != 255 || tuple != "RGB_ALPHA" || w == 0 || h == 0 ||
        w * h > (uint64_t{1} << 30)) {
        *error = "unexpected PAM header";
        return false;
    }
    out->width = static_cast<uint32_t>(w);
    out->height = static_cast<uint32_t>(h);
    out->pixels.assign(w * h * 4, 0);
    f.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
    if (static_cast<size_t>(f.gcount()) != out->pixels.size()) {
        *error = "PAM data is short";
        return false;
    }
    // Reading exactly the requested count does not set eof, so one more byte has to be tried to
    // tell the end of the file from trailing data.
    f.peek();
    if (!f.eof()) {
        *error = "bytes after the PAM data";
        return false;
    }
    return true;
}

namespace {
// libpng requires that its error handler never returns. The size 200 must match the message array
// in ReadPngFile.
void OnError(png_structp png, png_const_charp msg) {
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), 200, "%s", msg);
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

bool Decode(FILE* f, Rgba8Image* out, char* message, int* colorType, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Taken before png_read_update_info, after which libpng reports the transformed type.
    if (colorType) *colorType = png_get_color_type(png, info);
    // Palette, low-depth grey and tRNS expand first; opaque alpha is then added only where no
    // alpha channel exists, so a row should come to 4 * width bytes, as checked below.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(out->width) * 4 || uint64_t(out->width) * out->height > (1u << 26)) {
        std::snprintf(message, 200, "unexpected layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->pixels.assign(size_t(out->width) * out->height * 4, 0);
    rows->resize(out->height);
    for (uint32_t y = 0; y < out->height; ++y) (*rows)[y] = &out->pixels[size_t(y) * out->width * 4];
    png_read_image(png, rows->data());
    // Reads on through IEND, so an error after the pixels still fails the file.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

bool ReadPngFile(const std::string& path, Rgba8Image* out, std::string* error, int* colorType) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    // Preset for failures that never reach OnError, such as a null read struct.
    char message[200] = "libpng failed";
    std::vector<png_bytep> rows;
    bool ok = Decode(f, out, message, colorType, &rows);
    std::fclose(f);
    if (!ok) *error = message;
    return ok;
}
