#include "tools/image_writers.h"

#include <dlfcn.h>
#include <png.h>

#include <cstdio>

namespace {

// libpng is loaded when the first PNG is written, not at start: most runs (info,
// trace, PAM output, --version) never need it, and a process start pays for every
// library it loads.
#define PNGF_STRING(x) #x
#define PNGF_SONAME(dll, so) "libpng" PNGF_STRING(dll) ".so." PNGF_STRING(so)
constexpr const char* kLibpngName = PNGF_SONAME(PNG_LIBPNG_VER_DLLNUM, PNG_LIBPNG_VER_SONUM);

struct Libpng {
    decltype(&png_create_write_struct) createWriteStruct = nullptr;
    decltype(&png_create_info_struct) createInfoStruct = nullptr;
    decltype(&png_destroy_write_struct) destroyWriteStruct = nullptr;
    decltype(&png_get_error_ptr) getErrorPtr = nullptr;
    decltype(&png_longjmp) longjmp = nullptr;
    decltype(&png_set_longjmp_fn) setLongjmpFn = nullptr;
    decltype(&png_set_write_fn) setWriteFn = nullptr;
    decltype(&png_get_io_ptr) getIoPtr = nullptr;
    decltype(&png_set_IHDR) setIhdr = nullptr;
    decltype(&png_set_filter) setFilter = nullptr;
    decltype(&png_write_info) writeInfo = nullptr;
    decltype(&png_write_row) writeRow = nullptr;
    decltype(&png_write_end) writeEnd = nullptr;
    decltype(&png_set_user_limits) setUserLimits = nullptr;  // null in a libpng built without it
    std::string error;  // why it could not be loaded
};

template <typename Fn>
void Resolve(void* library, const char* name, Fn* out, std::string* error) {
    *out = reinterpret_cast<Fn>(dlsym(library, name));
    if (!*out && error->empty()) *error = std::string(kLibpngName) + " lacks " + name;
}

// Loaded once, by the first job that writes a PNG; later calls only read it.
const Libpng& LoadLibpng() {
    static const Libpng lib = [] {
        Libpng l;
        void* library = dlopen(kLibpngName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            l.error = std::string("cannot load ") + kLibpngName + ": " + (why ? why : "not found");
            return l;
        }
        Resolve(library, "png_create_write_struct", &l.createWriteStruct, &l.error);
        Resolve(library, "png_create_info_struct", &l.createInfoStruct, &l.error);
        Resolve(library, "png_destroy_write_struct", &l.destroyWriteStruct, &l.error);
        Resolve(library, "png_get_error_ptr", &l.getErrorPtr, &l.error);
        Resolve(library, "png_longjmp", &l.longjmp, &l.error);
        Resolve(library, "png_set_longjmp_fn", &l.setLongjmpFn, &l.error);
        Resolve(library, "png_set_write_fn", &l.setWriteFn, &l.error);
        Resolve(library, "png_get_io_ptr", &l.getIoPtr, &l.error);
        Resolve(library, "png_set_IHDR", &l.setIhdr, &l.error);
        Resolve(library, "png_set_filter", &l.setFilter, &l.error);
        Resolve(library, "png_write_info", &l.writeInfo, &l.error);
        Resolve(library, "png_write_row", &l.writeRow, &l.error);
        Resolve(library, "png_write_end", &l.writeEnd, &l.error);
        l.setUserLimits = reinterpret_cast<decltype(&png_set_user_limits)>(dlsym(library, "png_set_user_limits"));
        return l;
    }();
    return lib;
}

struct PngError {
    char message[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
    const Libpng& lib = LoadLibpng();
    auto* e = static_cast<PngError*>(lib.getErrorPtr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message ? message : "libpng error");
    lib.longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep bytes, png_size_t n) {
    const Libpng& lib = LoadLibpng();
    auto* sink = static_cast<ByteSink*>(lib.getIoPtr(png));
    sink->Write(bytes, n);
    if (sink->failed()) {
        auto* e = static_cast<PngError*>(lib.getErrorPtr(png));
        std::snprintf(e->message, sizeof e->message, "write error");
        lib.longjmp(png, 1);
    }
}
void OnPngFlush(png_structp) {}

// libpng's choice of a filter for each row costs three rows beside the row itself
// (the row before, a trial and the best so far): rows longer than this are written
// unfiltered, so that writing a wide image holds one row beside it.
constexpr uint64_t kFilteredRowBytes = 16 << 20;

// RGBA to the layout's samples, in place: each sample moves only towards the start.
void PackRow(uint8_t* row, uint32_t width, PngLayout layout) {
    const uint8_t* s = row;
    uint8_t* d = row;
    for (uint32_t x = 0; x < width; ++x, s += 4) {
        *d++ = s[0];
        if (layout == PngLayout::Rgb) {
            *d++ = s[1];
            *d++ = s[2];
        }
    }
}

// Kept apart from the C++ objects of the caller: libpng leaves by longjmp.
bool EncodePng(const Libpng& lib, ByteSink& sink, const RgbaRows& image, PngLayout layout, PngError* err) {
    png_structp png = lib.createWriteStruct(PNG_LIBPNG_VER_STRING, err, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(err->message, sizeof err->message, "libpng: out of memory");
        return false;
    }
    png_infop info = lib.createInfoStruct(png);
    if (!info) {
        lib.destroyWriteStruct(&png, nullptr);
        std::snprintf(err->message, sizeof err->message, "libpng: out of memory");
        return false;
    }
    if (setjmp(*lib.setLongjmpFn(png, longjmp, sizeof(jmp_buf)))) {  // png_jmpbuf, through the loaded library
        lib.destroyWriteStruct(&png, &info);
        return false;
    }
    int colorType = layout == PngLayout::Rgba  ? PNG_COLOR_TYPE_RGB_ALPHA
                    : layout == PngLayout::Rgb ? PNG_COLOR_TYPE_RGB
                                               : PNG_COLOR_TYPE_GRAY;
    lib.setWriteFn(png, &sink, OnPngWrite, OnPngFlush);
    // libpng refuses to write rows of more than a million pixels by default; PNG
    // allows 2^31 - 1, and so does the filter.
    if (lib.setUserLimits) lib.setUserLimits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    lib.setIhdr(png, info, image.width, image.height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const uint64_t rowBytes = uint64_t{image.width} * (layout == PngLayout::Rgba ? 4 : layout == PngLayout::Rgb ? 3 : 1);
    if (rowBytes > kFilteredRowBytes) lib.setFilter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    lib.writeInfo(png, info);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.Row(y);
        if (layout != PngLayout::Rgba) PackRow(row, image.width, layout);
        lib.writeRow(png, row);
    }
    lib.writeEnd(png, info);
    lib.destroyWriteStruct(&png, &info);
    return true;
}

}  // namespace

PngLayout ChoosePngLayout(const RgbaRows& image) {
    bool opaque = true, grey = true;
    for (uint32_t y = 0; y < image.height && (opaque || grey); ++y) {
        const uint8_t* p = image.Row(y);
        for (uint32_t x = 0; x < image.width; ++x, p += 4) {
            opaque &= p[3] == 255;
            grey &= p[0] == p[1] && p[1] == p[2];
        }
    }
    if (!opaque) return PngLayout::Rgba;
    return grey ? PngLayout::Grey : PngLayout::Rgb;
}

bool WritePng(ByteSink& sink, const RgbaRows& image, PngLayout layout, std::string* error) {
    if (image.width == 0 || image.height == 0) {
        *error = "no rows to write";
        return false;
    }
    const Libpng& lib = LoadLibpng();
    if (!lib.error.empty()) {
        *error = lib.error;
        return false;
    }
    PngError err;
    if (EncodePng(lib, sink, image, layout, &err)) return true;
    *error = err.message;
    return false;
}

std::string PamHeader(uint32_t width, uint32_t height) {
    char b[128];
    std::snprintf(b, sizeof b, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    return b;
}
