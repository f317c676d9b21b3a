// libpng_pam OUT_DIR IN.png...: each input decoded with libpng to 8-bit RGBA and
// written as OUT_DIR/NAME.pam (RGB_ALPHA), the PAM pnghost writes, row by row as
// libpng gives them. The baseline of the command benchmark (scripts/bench.sh): a
// small converter as a user would write one, in one process for a batch.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Convert(const char* in, const std::string& out) {
    FILE* f = std::fopen(in, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    FILE* o = nullptr;
    std::vector<png_byte> image;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        if (o) std::fclose(o);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    o = std::fopen(out.c_str(), "wb");
    if (!o) longjmp(png_jmpbuf(png), 1);
    std::fprintf(o, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
    if (passes > 1) {
        // Adam7 needs the whole image before any row is final.
        image.resize(stride * h);
        for (png_uint_32 y = 0; y < h; ++y) rows.push_back(image.data() + y * stride);
        png_read_image(png, rows.data());
        std::fwrite(image.data(), 1, image.size(), o);
    } else {
        std::vector<png_byte> row(stride);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, row.data(), nullptr);
            std::fwrite(row.data(), 1, stride, o);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return std::fclose(o) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: libpng_pam OUT_DIR IN.png...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
        if (!Convert(argv[i], std::string(argv[1]) + "/" + name + ".pam")) {
            std::fprintf(stderr, "libpng_pam: %s: failed\n", argv[i]);
            failed = 1;
        }
    }
    return failed;
}
