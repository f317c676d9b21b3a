// Writes samples/showcase.png: an interlaced RGBA image with tEXt, zTXt and iTXt
// chunks before the image data. Deterministic: the same bytes on every run with
// the same zlib.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Rows run top to bottom, four bytes per pixel in RGBA order with no padding; main relies on that
// stride of kWidth * 4 when it builds the row pointers.
std::vector<unsigned char> Pixels() {
    std::vector<unsigned char> px(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = &px[(y * kWidth + x) * 4];
            p[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
            // Dividing by the last index makes the ramp reach both ends: y = 0 gives 0, 96 gives
            // 128 and 191 gives 255.
            p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
            // Squares of 8 pixels: (8, 0) sums to 1 and gets 200, (8, 8) sums to 2 and gets 40.
            p[2] = static_cast<unsigned char>(((x / 8 + y / 8) & 1) ? 200 : 40);
            // A disc that fades out towards its rim, on a half-transparent ground.
            double dx = x - kWidth / 2.0 + 0.5, dy = y - kHeight / 2.0 + 0.5;
            double d = std::sqrt(dx * dx + dy * dy) / (kHeight / 2.0);
            // At the rim 255 - 159 is 96, the ground's own alpha, so the disc ends without a step.
            // Halfway out, d = 0.5 gives 215.
            p[3] = d >= 1.0 ? 96 : static_cast<unsigned char>(255 - 159 * d * d);
        }
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.png\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 2;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png leaves info null, so png_jmpbuf is not reached with it. Any later libpng error
    // jumps back here and takes the failure branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "make_sample: libpng failed\n");
        std::fclose(f);
        return 1;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // Arrays rather than literals, because png_text holds pointers to non-const char.
    char kTitle[] = "Title", kTitleText[] = "Showcase for pnghost";
    char kDesc[] = "Description";
    char kDescText[] =
        "An interlaced RGBA image: a colour gradient over a checkerboard, with a disc whose "
        "alpha fades towards its rim. This text is stored compressed in a zTXt chunk.";
    char kComment[] = "Comment", kLang[] = "fr", kTransKey[] = "Commentaire";
    char kCommentText[] = "Texte international : d\xc3\xa9grad\xc3\xa9 et transparence.";
    // Zeroed so that the fields left unset below, such as lang for the first two entries, are
    // null.
    png_text text[3] = {};
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = kTitle;
    text[0].text = kTitleText;
    text[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    text[1].key = kDesc;
    text[1].text = kDescText;
    text[2].compression = PNG_ITXT_COMPRESSION_NONE;
    text[2].key = kComment;
    text[2].text = kCommentText;
    text[2].lang = kLang;
    text[2].lang_key = kTransKey;
    // Must come before png_write_info, which writes these chunks; png_write_end gets a null info
    // and adds no text.
    png_set_text(png, info, text, 3);
    png_write_info(png, info);

    std::vector<unsigned char> px = Pixels();
    std::vector<png_bytep> rows(kHeight);
    // The pointers refer into px, which must stay alive and unresized until png_write_image
    // returns. That call makes the interlace passes itself, so it needs the whole image at once.
    for (int y = 0; y < kHeight; ++y) rows[y] = &px[y * kWidth * 4];
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a write failure can first show here.
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    return 0;
}
