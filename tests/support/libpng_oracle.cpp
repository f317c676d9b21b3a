/*
 * Decodes a PNG in two stages: ReadRaw has libpng unpack the file into rows of samples at their
 * stored depth, then DecodeBytesWithOracle turns each sample into RGBA8 by rules written out here.
 * Palette, tRNS and header values come from libpng, but the gamma value comes from GammaOfFile's
 * own walk over the same bytes, which runs only after libpng has accepted the file. RawImage
 * carries the first stage's results to the second, and the counters in OracleImage record which
 * rules changed or spared a pixel.
 */
#include "tests/support/libpng_oracle.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/support/png_builder.h"

namespace {

constexpr uint64_t kMaxRawBytes = uint64_t(1) << 28;

// Holds copies, since libpng's own palette and tRNS storage goes when the read struct is
// destroyed. paletteAlpha may be shorter than palette.
struct RawImage {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    bool hasPaletteAlpha = false;
    bool hasKey = false;
    png_color_16 key{};
    size_t rowBytes = 0;
    std::vector<uint8_t> rows;  // height x rowBytes, deinterlaced, samples as stored
};

struct MemoryReader {
    const Bytes* bytes;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when count bytes remain. Subtracting
    // from the size avoids the overflow that position + count could have.
    if (r->position > r->bytes->size() || count > r->bytes->size() - r->position) png_error(png, "file ends early");
    std::memcpy(out, r->bytes->data() + r->position, count);
    r->position += count;
}

void Quiet(png_structp, png_const_charp) {}

// Only plain data lives in this frame across setjmp, and every vector it fills was
// constructed before it.
bool ReadRaw(const Bytes& file, RawImage* raw, std::string* error, std::vector<png_bytep>* rowPointers) {
    // With no error handler given, libpng's default one prints its text and jumps to the setjmp
    // below. That text does not reach *error, which gets a general message instead.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    if (!png) {
        *error = "libpng: no read struct";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "libpng: no info struct";
        return false;
    }
    MemoryReader reader{&file, 0};
    // Assigned after setjmp and read after the jump back, so it must be volatile; otherwise its
    // value would be indeterminate.
    const char* volatile failure = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = failure ? failure : "libpng refused the file";
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    raw->width = png_get_image_width(png, info);
    raw->height = png_get_image_height(png, info);
    raw->bitDepth = png_get_bit_depth(png, info);
    raw->colorType = png_get_color_type(png, info);
    raw->interlace = png_get_interlace_type(png, info);

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount) & PNG_INFO_PLTE)
        raw->palette.assign(palette, palette + paletteCount);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    // tRNS holds alphas for palette entries in a palette image and a single key colour in grey and
    // truecolour ones, so only one of the two forms is kept.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) & PNG_INFO_tRNS) {
        if (raw->colorType == PNG_COLOR_TYPE_PALETTE) {
            raw->hasPaletteAlpha = true;
            if (alpha) raw->paletteAlpha.assign(alpha, alpha + alphaCount);
        } else if (key) {
            raw->hasKey = true;
            raw->key = *key;
        }
    }

    // No expansion or 16-bit stripping is asked for, so samples keep their stored form; libpng
    // only merges the interlace passes into whole rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    raw->rowBytes = png_get_rowbytes(png, info);
    // Dividing the cap keeps rowBytes * height from overflowing; the height test before it guards
    // the division.
    if (raw->rowBytes == 0 || raw->height == 0 || raw->rowBytes > kMaxRawBytes / raw->height) {
        // Set before png_error, whose jump lands in the cleanup branch above, where failure is
        // turned into the caller's message.
        failure = "image over the oracle's size cap";
        png_error(png, "size");
    }
    raw->rows.resize(raw->rowBytes * raw->height);
    rowPointers->resize(raw->height);
    for (uint32_t y = 0; y < raw->height; ++y) (*rowPointers)[y] = raw->rows.data() + size_t(y) * raw->rowBytes;
    png_read_image(png, rowPointers->data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

uint32_t Be32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The last gAMA value before the first IDAT, found by walking the chunk headers as
// they stand; 0 when there is none.
uint32_t GammaOfFile(const Bytes& file, bool* found) {
    *found = false;
    uint32_t gamma = 0;
    size_t at = 8;
    while (at <= file.size() && file.size() - at >= 8) {
        const uint32_t length = Be32At(file, at);
        const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (type == "IDAT" || type == "IEND" || (length & 0x80000000u)) break;
        if (type == "gAMA" && file.size() - at >= 12) {
            gamma = Be32At(file, at + 8);
            *found = true;
        }
        // Twelve covers the length, type and CRC fields: from the IHDR at 8, whose length is 13,
        // the walk goes to 33.
        at += size_t(length) + 12;
    }
    return gamma;
}

// Stored sample k of a raw row, for depths 1 to 16 (16-bit: the whole value).
uint32_t RawSample(const uint8_t* row, uint64_t k, int depth) {
    switch (depth) {
        case 1:
        case 2:
        case 4: {
            // Samples are packed from the high bit down: at depth 2, k = 5 starts at bit 10, so
            // byte 1 is shifted right by 4.
            const uint64_t bit = k * depth;
            const int shift = 8 - depth - int(bit % 8);
            return (row[bit / 8] >> shift) & ((1u << depth) - 1);
        }
        case 8:
            return row[k];
        default:
            return uint32_t(row[2 * k]) << 8 | row[2 * k + 1];
    }
}

struct Gamma {
    int q = 0;
    uint8_t Map8(uint32_t v) const { return q ? OracleGamma8(q, uint8_t(v)) : uint8_t(v); }
};

}  // namespace

// Values 5000 to 404999 give 1 to 40: 45455 gives 50455 / 10000 = 5, while 4999 gives 0 and 405000
// gives 41, which selects no table.
int GammaQ(uint32_t gamma) {
    // Signed 32-bit sum, as the gAMA value is used: values near 2^31 wrap negative.
    const int32_t q = static_cast<int32_t>(gamma + 5000u) / 10000;
    return (q >= 1 && q <= 40) ? q : 0;
}

// q must not be 0. Sample 128 with q = 5 has exponent 2.4 and becomes 49; 0 and 255 stay put for
// every valid q, and q = 12 changes nothing.
uint8_t OracleGamma8(int q, uint8_t v) {
    return static_cast<uint8_t>(std::floor(255.0 * std::pow(v / 255.0, 12.0 / q) + 0.5));
}

// The result stays in 0..15, so the caller can scale it as a 4-bit sample: 8 with q = 5 becomes 3.
uint8_t OracleGamma4(int q, uint8_t v) {
    return static_cast<uint8_t>(std::floor(15.0 * std::pow(v / 15.0, 12.0 / q) + 0.5));
}

bool DecodeWithOracle(const std::string& path, OracleImage* out, std::string* error) {
    Bytes file;
    try {
        file = ReadFileBytes(path);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return DecodeBytesWithOracle(file, out, error);
}

bool DecodeBytesWithOracle(const Bytes& file, OracleImage* out, std::string* error) {
    RawImage raw;
    std::vector<png_bytep> rowPointers;
    // On refusal *out is left as it was; past this point it is reset and may be partly filled on
    // failure.
    if (!ReadRaw(file, &raw, error, &rowPointers)) return false;

    *out = OracleImage{};
    out->width = raw.width;
    out->height = raw.height;
    out->bitDepth = uint8_t(raw.bitDepth);
    out->colorType = uint8_t(raw.colorType);
    out->interlace = uint8_t(raw.interlace);
    out->paletteSize = uint32_t(raw.palette.size());
    out->paletteTransparency = raw.hasPaletteAlpha;
    out->hasKey = raw.hasKey;
    out->keyGrey = raw.key.gray;
    out->keyRed = raw.key.red;
    out->keyGreen = raw.key.green;
    out->keyBlue = raw.key.blue;
    bool haveGamma = false;
    const uint32_t gammaValue = GammaOfFile(file, &haveGamma);
    Gamma gamma;
    if (raw.interlace != PNG_INTERLACE_NONE && haveGamma) gamma.q = GammaQ(gammaValue);
    out->gammaQ = gamma.q;

    const uint64_t pixels = uint64_t(raw.width) * raw.height;
    // Needed besides the cap in ReadRaw, since 1-bit rows pack eight pixels into a byte: 2^28 raw
    // bytes could stand for 2^31 pixels.
    if (pixels > kMaxRawBytes) {
        *error = "image over the oracle's size cap";
        return false;
    }
    out->rgba.assign(size_t(pixels) * 4, 0);

    const int depth = raw.bitDepth;
    const bool sixteen = depth == 16;
    // High byte of a sample, as delivered, through the gamma table when it applies.
    auto delivered8 = [&](uint32_t s) { return gamma.Map8(sixteen ? s >> 8 : s); };

    // Palette clamp: non-interlaced, depth 2/4/8, a palette shorter than the depth's range.
    const uint32_t paletteCount = uint32_t(raw.palette.size());
    const bool clamp = raw.colorType == PNG_COLOR_TYPE_PALETTE && raw.interlace == PNG_INTERLACE_NONE &&
                       (depth == 2 || depth == 4 || depth == 8) && paletteCount > 0 &&
                       paletteCount < (1u << depth);

    for (uint32_t y = 0; y < raw.height; ++y) {
        const uint8_t* row = raw.rows.data() + size_t(y) * raw.rowBytes;
        for (uint32_t x = 0; x < raw.width; ++x) {
            uint8_t* d = out->rgba.data() + (size_t(y) * raw.width + x) * 4;
            switch (raw.colorType) {
                case PNG_COLOR_TYPE_GRAY: {
                    const uint32_t s = RawSample(row, x, depth);
                    uint32_t v;  // delivered sample
                    uint32_t grey;
                    bool keyed = false;
                    if (depth == 1) {
                        v = s;
                        grey = s * 255;
                        keyed = raw.hasKey && raw.key.gray == s;
                    } else if (depth == 2) {
                        // Samples 0 to 3 become 0, 5, 10, 15 and then grey 0, 85, 170, 255; the
                        // key is scaled by 5 too before the comparison.
                        v = s * 5;
                        grey = v * 17;
                        keyed = raw.hasKey && raw.key.gray <= 3 && raw.key.gray * 5u == v;
                    } else if (depth == 4) {
                        v = gamma.q ? OracleGamma4(gamma.q, uint8_t(s)) : s;
                        grey = v * 17;
                        // The key itself is not mapped: with q = 5 a stored 8 is delivered as 3,
                        // so a key of 3 clears it and a key of 8 does not.
                        keyed = raw.hasKey && raw.key.gray == v;
                    } else {
                        v = delivered8(s);
                        grey = v;
                        if (depth == 8) {
                            keyed = raw.hasKey && raw.key.gray == v;
                        } else if (raw.hasKey && raw.key.gray == s) {
                            // Only depth 16 gets here. The pixel matches by its full value, yet
                            // keyed stays false.
                            ++out->ignoredKeyMatches;
                        }
                    }
                    d[0] = d[1] = d[2] = uint8_t(grey);
                    d[3] = keyed ? 0 : 255;
                    out->keyedPixels += keyed;
                    break;
                }
                case PNG_COLOR_TYPE_RGB: {
                    uint32_t s[3];
                    for (int c = 0; c < 3; ++c) {
                        s[c] = RawSample(row, uint64_t(x) * 3 + c, depth);
                        d[c] = delivered8(s[c]);
                    }
                    bool keyed = false;
                    if (raw.hasKey && !sixteen) {
                        // Must follow the loop above, as it compares the mapped bytes. A key
                        // sample of 0x0180 counts as 0x80.
                        keyed = d[0] == (raw.key.red & 0xFF) && d[1] == (raw.key.green & 0xFF) &&
                                d[2] == (raw.key.blue & 0xFF);
                    } else if (raw.hasKey && s[0] == raw.key.red && s[1] == raw.key.green && s[2] == raw.key.blue) {
                        ++out->ignoredKeyMatches;
                    }
                    d[3] = keyed ? 0 : 255;
                    out->keyedPixels += keyed;
                    break;
                }
                case PNG_COLOR_TYPE_PALETTE: {
                    uint32_t index = RawSample(row, x, depth);
                    if (clamp && index >= paletteCount) {
                        // With three entries at depth 2, index 3 becomes 2.
                        index = paletteCount - 1;
                        ++out->clampedIndices;
                    }
                    if (index < paletteCount) {
                        d[0] = raw.palette[index].red;
                        d[1] = raw.palette[index].green;
                        d[2] = raw.palette[index].blue;
                        // A tRNS shorter than the palette leaves the later entries opaque.
                        d[3] = index < raw.paletteAlpha.size() ? raw.paletteAlpha[index] : 255;
                    } else {
                        d[0] = d[1] = d[2] = 0;
                        d[3] = 255;
                        ++out->indicesBeyondPalette;
                    }
                    break;
                }
                case PNG_COLOR_TYPE_GRAY_ALPHA: {
                    // Colour types with alpha exist only at depths 8 and 16, so delivered8 fits
                    // both, and alpha passes through the same table as grey.
                    d[0] = d[1] = d[2] = delivered8(RawSample(row, uint64_t(x) * 2, depth));
                    d[3] = delivered8(RawSample(row, uint64_t(x) * 2 + 1, depth));
                    break;
                }
                case PNG_COLOR_TYPE_RGB_ALPHA: {
                    for (int c = 0; c < 4; ++c) d[c] = delivered8(RawSample(row, uint64_t(x) * 4 + c, depth));
                    break;
                }
                default:
                    *error = "colour type libpng should have refused";
                    return false;
            }
        }
    }
    return true;
}
