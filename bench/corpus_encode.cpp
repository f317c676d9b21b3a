// corpus-encode: turns one real photograph or screenshot (JPEG or PNG) into a PNG of
// a chosen format, size and interlace method, for the decode benchmark's corpus.
//
//   corpus-encode IN OUT FORMAT WIDTH HEIGHT INTERLACE [crop[:X,Y]]
//   FORMAT: rgb8 rgba8 grey8 greya8 palette8 rgb16, or paletteD:N (D bits per index,
//   at most N entries, e.g. palette4:15); INTERLACE: 0 or 1
//
// The source is cropped about its centre to the target's aspect and resampled with a
// separable tent filter (bilinear when enlarging, area-like when reducing), in float,
// so that 16-bit output carries the resampler's full precision rather than 8-bit
// values repeated. With `crop` the target is cut at the source's own scale instead,
// about the centre or with its top left at X,Y, so a diagram's flat areas stay flat,
// as the very compressible images of documents are. A source without an alpha channel gets a soft matte keyed on its
// luminance: opaque and clear regions with graded edges that follow the picture, as
// cut-outs have. Palette output keeps the exact colours when there are at most as
// many as the palette may hold, else median cut without dithering. Output is written by libpng with its default
// filter choice and compression level, as most encoders leave them. The same input
// and arguments give the same bytes.
#include <cstdio>  // before jpeglib.h, which uses FILE without including it

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Picture {
    uint32_t w = 0, h = 0;
    bool hasAlpha = false;
    std::vector<float> px;  // w * h * 4: R G B A, 0..1
};

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "corpus-encode: %s\n", why.c_str());
    std::exit(1);
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    std::string end = s.substr(s.size() - n);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

Picture ReadJpeg(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Die("cannot open " + path);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);  // libjpeg's default error exit ends the process
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    Picture p;
    p.w = d.output_width;
    p.h = d.output_height;
    p.px.resize(size_t{p.w} * p.h * 4);
    std::vector<uint8_t> row(size_t{p.w} * 3);
    while (d.output_scanline < d.output_height) {
        uint32_t y = d.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&d, rows, 1);
        float* out = &p.px[size_t{y} * p.w * 4];
        for (uint32_t x = 0; x < p.w; ++x) {
            for (int c = 0; c < 3; ++c) out[4 * x + c] = row[3 * x + c] / 255.0f;
            out[4 * x + 3] = 1.0f;
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return p;
}

Picture ReadPng(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) Die("cannot read " + path);
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) Die("cannot decode " + path);
    Picture p;
    p.w = img.width;
    p.h = img.height;
    p.px.resize(size_t{p.w} * p.h * 4);
    for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = buf[i] / 255.0f;
    for (size_t i = 3; i < p.px.size() && !p.hasAlpha; i += 4) p.hasAlpha = buf[i] != 255;
    return p;
}

// One axis of the resampler: for each output index, its source taps and weights.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<std::vector<float>> weights;
};

// Taps stay inside the crop window [srcStart, srcStart + srcLen).
Taps MakeTaps(uint32_t srcStart, uint32_t srcLen, uint32_t dstLen) {
    Taps t;
    double scale = static_cast<double>(srcLen) / dstLen;
    double radius = std::max(1.0, scale);
    for (uint32_t i = 0; i < dstLen; ++i) {
        double centre = srcStart + (i + 0.5) * scale - 0.5;
        int64_t lo = static_cast<int64_t>(std::floor(centre - radius)) + 1;
        int64_t hi = static_cast<int64_t>(std::ceil(centre + radius)) - 1;
        lo = std::max<int64_t>(lo, srcStart);
        hi = std::min<int64_t>(hi, int64_t{srcStart} + srcLen - 1);
        std::vector<float> w;
        double sum = 0;
        for (int64_t s = lo; s <= hi; ++s) {
            double v = std::max(0.0, 1.0 - std::fabs(s - centre) / radius);
            w.push_back(static_cast<float>(v));
            sum += v;
        }
        if (sum <= 0) {  // cannot happen with radius >= 1, but keep a tap
            lo = std::clamp<int64_t>(static_cast<int64_t>(std::lround(centre)), srcStart, int64_t{srcStart} + srcLen - 1);
            w.assign(1, 1.0f);
            sum = 1;
        }
        for (float& v : w) v = static_cast<float>(v / sum);
        t.first.push_back(static_cast<uint32_t>(lo));
        t.weights.push_back(std::move(w));
    }
    return t;
}

struct Crop {
    bool on = false;
    bool centred = true;
    uint32_t x = 0, y = 0;  // the top left unless centred
};

// With a crop the window is the target itself, and each tap lands on one source pixel.
Picture Resample(const Picture& src, uint32_t w, uint32_t h, Crop crop) {
    // Crop to the target's aspect about the centre.
    double want = static_cast<double>(w) / h;
    uint32_t cw = src.w, ch = src.h;
    if (crop.on) {
        if (w > src.w || h > src.h || (!crop.centred && (crop.x > src.w - w || crop.y > src.h - h)))
            Die("crop: the target does not fit the source");
        cw = w, ch = h;
    } else if (static_cast<double>(src.w) / src.h > want) {
        cw = static_cast<uint32_t>(std::lround(src.h * want));
    } else {
        ch = static_cast<uint32_t>(std::lround(src.w / want));
    }
    cw = std::clamp<uint32_t>(cw, 1, src.w);
    ch = std::clamp<uint32_t>(ch, 1, src.h);
    uint32_t x0 = (src.w - cw) / 2, y0 = (src.h - ch) / 2;
    if (crop.on && !crop.centred) x0 = crop.x, y0 = crop.y;
    Taps tx = MakeTaps(x0, cw, w), ty = MakeTaps(y0, ch, h);

    // Rows first, then columns, on the cropped band only.
    std::vector<float> mid(size_t{w} * ch * 4);
    for (uint32_t y = 0; y < ch; ++y) {
        const float* in = &src.px[size_t{y0 + y} * src.w * 4];
        float* out = &mid[size_t{y} * w * 4];
        for (uint32_t x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const std::vector<float>& wt = tx.weights[x];
            for (size_t k = 0; k < wt.size(); ++k) {
                const float* s = in + size_t{tx.first[x] + k} * 4;
                for (int c = 0; c < 4; ++c) acc[c] += wt[k] * s[c];
            }
            std::memcpy(out + size_t{x} * 4, acc, sizeof acc);
        }
    }
    Picture dst;
    dst.w = w;
    dst.h = h;
    dst.hasAlpha = src.hasAlpha;
    dst.px.assign(size_t{w} * h * 4, 0.0f);
    for (uint32_t y = 0; y < h; ++y) {
        float* out = &dst.px[size_t{y} * w * 4];
        const std::vector<float>& wt = ty.weights[y];
        for (size_t k = 0; k < wt.size(); ++k) {
            const float* in = &mid[size_t{ty.first[y] - y0 + k} * w * 4];
            float f = wt[k];
            for (size_t i = 0; i < size_t{w} * 4; ++i) out[i] += f * in[i];
        }
    }
    return dst;
}

float Luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

float Alpha(const Picture& p, size_t i) {
    if (p.hasAlpha) return p.px[i * 4 + 3];
    float t = std::clamp((Luma(&p.px[i * 4]) - 0.25f) / 0.35f, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

uint8_t To8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
uint16_t To16(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

struct Rgb {
    uint8_t r, g, b;
};

// Indices into a palette of at most `most` colours: exact when the picture has that
// few, else median cut over a 5-bit-per-channel histogram.
std::vector<uint8_t> Quantise(const std::vector<Rgb>& pixels, size_t most, std::vector<Rgb>* palette) {
    std::map<uint32_t, uint32_t> exact;
    for (const Rgb& c : pixels) {
        exact.emplace((uint32_t{c.r} << 16) | (c.g << 8) | c.b, 0);
        if (exact.size() > most) break;
    }
    std::vector<uint8_t> idx(pixels.size());
    if (exact.size() <= most) {
        uint32_t n = 0;
        for (auto& [key, slot] : exact) {
            slot = n++;
            palette->push_back({static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                                static_cast<uint8_t>(key)});
        }
        for (size_t i = 0; i < pixels.size(); ++i)
            idx[i] = static_cast<uint8_t>(exact[(uint32_t{pixels[i].r} << 16) | (pixels[i].g << 8) | pixels[i].b]);
        return idx;
    }
    auto bin = [](const Rgb& c) { return (uint32_t{c.r} >> 3 << 10) | (uint32_t{c.g} >> 3 << 5) | (c.b >> 3); };
    std::vector<uint64_t> hist(32768, 0);
    for (const Rgb& c : pixels) ++hist[bin(c)];
    struct Box {
        std::vector<uint32_t> bins;
    };
    std::vector<Box> boxes(1);
    for (uint32_t b = 0; b < 32768; ++b)
        if (hist[b]) boxes[0].bins.push_back(b);
    auto chan = [](uint32_t b, int c) { return (b >> (10 - 5 * c)) & 31; };
    while (boxes.size() < most) {
        // Split the box with the widest channel range among those with >1 bin.
        int best = -1, bestChan = 0;
        uint32_t bestRange = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].bins.size() < 2) continue;
            for (int c = 0; c < 3; ++c) {
                uint32_t lo = 31, hi = 0;
                for (uint32_t b : boxes[i].bins) lo = std::min(lo, chan(b, c)), hi = std::max(hi, chan(b, c));
                if (hi - lo > bestRange || best < 0) bestRange = hi - lo, best = static_cast<int>(i), bestChan = c;
            }
        }
        if (best < 0) break;
        std::vector<uint32_t>& bins = boxes[best].bins;
        std::sort(bins.begin(), bins.end(), [&](uint32_t a, uint32_t b) {
            return chan(a, bestChan) != chan(b, bestChan) ? chan(a, bestChan) < chan(b, bestChan) : a < b;
        });
        uint64_t total = 0, half = 0;
        for (uint32_t b : bins) total += hist[b];
        size_t cut = 0;
        while (cut + 1 < bins.size() && (half + hist[bins[cut]]) * 2 <= total) half += hist[bins[cut++]];
        cut = std::max<size_t>(cut, 1);
        Box other;
        other.bins.assign(bins.begin() + static_cast<std::ptrdiff_t>(cut), bins.end());
        bins.resize(cut);
        boxes.push_back(std::move(other));
    }
    for (const Box& box : boxes) {
        double sum[3] = {0, 0, 0}, n = 0;
        for (uint32_t b : box.bins) {
            for (int c = 0; c < 3; ++c) sum[c] += (chan(b, c) * 8 + 4) * static_cast<double>(hist[b]);
            n += static_cast<double>(hist[b]);
        }
        palette->push_back({static_cast<uint8_t>(std::lround(sum[0] / n)), static_cast<uint8_t>(std::lround(sum[1] / n)),
                            static_cast<uint8_t>(std::lround(sum[2] / n))});
    }
    std::vector<uint8_t> map(32768);
    for (uint32_t b = 0; b < 32768; ++b) {
        if (!hist[b]) continue;
        int r = static_cast<int>(chan(b, 0) * 8 + 4), g = static_cast<int>(chan(b, 1) * 8 + 4),
            bl = static_cast<int>(chan(b, 2) * 8 + 4);
        int best = 0, bestD = INT32_MAX;
        for (size_t i = 0; i < palette->size(); ++i) {
            const Rgb& q = (*palette)[i];
            int d = (r - q.r) * (r - q.r) + (g - q.g) * (g - q.g) + (bl - q.b) * (bl - q.b);
            if (d < bestD) bestD = d, best = static_cast<int>(i);
        }
        map[b] = static_cast<uint8_t>(best);
    }
    for (size_t i = 0; i < pixels.size(); ++i) idx[i] = map[bin(pixels[i])];
    return idx;
}

struct Format {
    const char* name;
    int colorType;
    int bitDepth;
    int channels;
    size_t paletteEntries = 256;
};
constexpr Format kFormats[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3},         {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, 1},       {"greya8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 1}, {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3},
};

void WritePng(const std::string& path, const Picture& p, const Format& f, bool interlace) {
    size_t n = size_t{p.w} * p.h;
    size_t rowBytes = (size_t{p.w} * f.channels * f.bitDepth + 7) / 8;
    std::vector<uint8_t> data(rowBytes * p.h);
    std::vector<Rgb> palette;
    if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<Rgb> pixels(n);
        for (size_t i = 0; i < n; ++i)
            pixels[i] = {To8(p.px[4 * i]), To8(p.px[4 * i + 1]), To8(p.px[4 * i + 2])};
        std::vector<uint8_t> idx = Quantise(pixels, f.paletteEntries, &palette);
        // Indices packed from each byte's high bits, as the format stores them.
        const int perByte = 8 / f.bitDepth;
        for (uint32_t y = 0; y < p.h; ++y)
            for (uint32_t x = 0; x < p.w; ++x) {
                const int shift = 8 - f.bitDepth * (1 + static_cast<int>(x % perByte));
                data[rowBytes * y + x / perByte] |= static_cast<uint8_t>(idx[size_t{y} * p.w + x] << shift);
            }
    } else {
        uint8_t* out = data.data();
        for (size_t i = 0; i < n; ++i) {
            const float* s = &p.px[4 * i];
            switch (f.colorType) {
                case PNG_COLOR_TYPE_RGB:
                    for (int c = 0; c < 3; ++c) {
                        if (f.bitDepth == 16) {
                            uint16_t v = To16(s[c]);
                            *out++ = static_cast<uint8_t>(v >> 8);
                            *out++ = static_cast<uint8_t>(v);
                        } else {
                            *out++ = To8(s[c]);
                        }
                    }
                    break;
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    for (int c = 0; c < 3; ++c) *out++ = To8(s[c]);
                    *out++ = To8(Alpha(p, i));
                    break;
                case PNG_COLOR_TYPE_GRAY:
                    *out++ = To8(Luma(s));
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    *out++ = To8(Luma(s));
                    *out++ = To8(Alpha(p, i));
                    break;
            }
        }
    }

    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) Die("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!png || !info) Die("libpng");
    if (setjmp(png_jmpbuf(png))) Die("libpng failed writing " + path);
    png_init_io(png, fp);
    png_set_IHDR(png, info, p.w, p.h, f.bitDepth, f.colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        std::vector<png_color> pl(palette.size());
        for (size_t i = 0; i < palette.size(); ++i) pl[i] = {palette[i].r, palette[i].g, palette[i].b};
        png_set_PLTE(png, info, pl.data(), static_cast<int>(pl.size()));
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows(p.h);
    for (uint32_t y = 0; y < p.h; ++y) rows[y] = data.data() + rowBytes * y;
    png_write_image(png, rows.data());  // runs the passes itself when interlacing
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(fp) != 0) Die("cannot write " + path);
}

}  // namespace

// paletteD:N: D bits per index (1, 2, 4 or 8), at most N entries (N <= 2^D).
bool ParsePaletteFormat(const std::string& name, Format* f) {
    unsigned depth = 0, entries = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "palette%u:%u%c", &depth, &entries, &tail) != 2) return false;
    if ((depth != 1 && depth != 2 && depth != 4 && depth != 8) || entries < 1 || entries > (1u << depth))
        Die("bad palette format " + name);
    *f = {"palette", PNG_COLOR_TYPE_PALETTE, static_cast<int>(depth), 1, entries};
    return true;
}

int main(int argc, char** argv) {
    Crop crop;
    if (argc == 8) {
        char tail = 0;
        crop.on = true;
        crop.centred = std::strcmp(argv[7], "crop") == 0;
        if (!crop.centred && std::sscanf(argv[7], "crop:%u,%u%c", &crop.x, &crop.y, &tail) != 2) argc = 0;
    }
    if (argc != 7 && argc != 8) Die("usage: corpus-encode IN OUT FORMAT WIDTH HEIGHT INTERLACE [crop[:X,Y]]");
    std::string in = argv[1], out = argv[2], format = argv[3];
    long w = std::strtol(argv[4], nullptr, 10), h = std::strtol(argv[5], nullptr, 10);
    bool interlace = std::strcmp(argv[6], "1") == 0;
    if (w < 1 || h < 1 || w > 20000 || h > 20000) Die("size out of range");
    Format f{};
    bool known = ParsePaletteFormat(format, &f);
    for (const Format& k : kFormats)
        if (format == k.name) f = k, known = true;
    if (!known) Die("unknown format " + format);
    Picture src = EndsWith(in, ".png") ? ReadPng(in) : ReadJpeg(in);
    Picture dst = Resample(src, static_cast<uint32_t>(w), static_cast<uint32_t>(h), crop);
    std::string tmp = out + ".part";
    WritePng(tmp, dst, f, interlace);
    if (std::rename(tmp.c_str(), out.c_str()) != 0) Die("cannot rename to " + out);
    return 0;
}
