// Files written with libpng for the rules that no PngSuite file reaches: indices
// beyond a short palette (clamped without interlace, black with it), and keys met by
// gamma-mapped samples of interlaced rows. Each goes through the filter and the
// assembler and must match the oracle.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/libpng_oracle.h"
#include "tests/support/static_api.h"

namespace {

struct Fixture {
    const char* name;
    uint32_t width, height;
    int depth, colorType;
    bool interlaced;
    uint32_t gamma;             // 0: no gAMA chunk
    int paletteSize;            // colour type 3
    std::vector<uint8_t> paletteAlpha;
    int keyFromPixel;           // >= 0: the key is the delivered value of pixel (keyFromPixel, 0); -1: none
    int rawKey;                 // >= 0: this grey key, taken as it stands
    // What the oracle must have met, so the case cannot pass by missing its rule.
    int gammaQ;
    bool keyed, clamped, beyond;
};

uint32_t SampleAt(const Fixture& f, uint32_t x, uint32_t y, int c) {
    const uint32_t spread = x * 7 + y * 13 + uint32_t(c) * 29;
    if (f.depth == 16) return (spread * 2741 + 0x1234) & 0xFFFF;
    return spread & ((1u << f.depth) - 1);
}

int Channels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

std::vector<uint8_t> PackedRow(const Fixture& f, uint32_t y) {
    const int channels = Channels(f.colorType);
    const uint64_t bits = uint64_t(f.width) * channels * f.depth;
    std::vector<uint8_t> row((bits + 7) / 8, 0);
    for (uint32_t x = 0; x < f.width; ++x)
        for (int c = 0; c < channels; ++c) {
            const uint32_t s = SampleAt(f, x, y, c);
            const uint64_t k = uint64_t(x) * channels + c;
            if (f.depth == 16) {
                row[2 * k] = uint8_t(s >> 8);
                row[2 * k + 1] = uint8_t(s);
            } else if (f.depth == 8) {
                row[k] = uint8_t(s);
            } else {
                const uint64_t bit = k * f.depth;
                row[bit / 8] |= uint8_t(s << (8 - f.depth - bit % 8));
            }
        }
    return row;
}

// The value a key must have to meet pixel (x, 0) as delivered.
uint32_t DeliveredSample(const Fixture& f, uint32_t x, int c) {
    const uint32_t s = SampleAt(f, x, 0, c);
    if (f.depth <= 2) return s;
    const int q = f.interlaced ? GammaQ(f.gamma) : 0;
    if (!q) return s;
    return f.depth == 4 ? OracleGamma4(q, uint8_t(s)) : OracleGamma8(q, uint8_t(s));
}

bool WritePng(const Fixture& f, const std::string& path, std::string* error) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < f.height; ++y) rows.push_back(PackedRow(f, y));
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    std::vector<png_color> palette;
    for (int i = 0; i < f.paletteSize; ++i)
        palette.push_back({uint8_t(40 * i + 10), uint8_t(255 - 30 * i), uint8_t(i * 77)});
    png_color_16 key{};
    if (f.keyFromPixel >= 0) {
        key.gray = uint16_t(DeliveredSample(f, uint32_t(f.keyFromPixel), 0));
        key.red = uint16_t(DeliveredSample(f, uint32_t(f.keyFromPixel), 0));
        key.green = uint16_t(DeliveredSample(f, uint32_t(f.keyFromPixel), 1));
        key.blue = uint16_t(DeliveredSample(f, uint32_t(f.keyFromPixel), 2));
    } else if (f.rawKey >= 0) {
        key.gray = uint16_t(f.rawKey);
    }

    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        *error = "libpng could not write the fixture";
        return false;
    }
    png_init_io(png, out);
    // Indices beyond the palette are the point of some fixtures.
    png_set_benign_errors(png, 1);
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colorType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (f.gamma) png_set_gAMA_fixed(png, info, png_fixed_point(f.gamma));
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!f.paletteAlpha.empty())
        png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    if (f.keyFromPixel >= 0 || f.rawKey >= 0) png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    if (f.interlaced) png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

const Fixture kFixtures[] = {
    // Palette clamp: non-interlaced, palettes shorter than the depth allows.
    {"palette2_short_clamped", 13, 5, 2, PNG_COLOR_TYPE_PALETTE, false, 100000, 3, {0, 128}, -1, -1, 0, false,
     true, false},
    {"palette4_short_clamped", 17, 6, 4, PNG_COLOR_TYPE_PALETTE, false, 100000, 3, {}, -1, -1, 0, false, true,
     false},
    {"palette8_short_clamped", 40, 9, 8, PNG_COLOR_TYPE_PALETTE, false, 0, 5, {255, 0, 60}, -1, -1, 0, false, true,
     false},
    // Depth 1 is never clamped: index 1 of a one-entry palette is black.
    {"palette1_one_entry_black", 9, 3, 1, PNG_COLOR_TYPE_PALETTE, false, 0, 1, {}, -1, -1, 0, false, false, true},
    // Interlaced rows are not clamped, and palette indices are never gamma-mapped.
    {"palette4_short_interlaced_black", 17, 11, 4, PNG_COLOR_TYPE_PALETTE, true, 100000, 3, {}, -1, -1, 10, false,
     false, true},
    // Keys meet the gamma-mapped samples of interlaced rows: the key here is the
    // mapped value of a pixel, not a value of the file.
    {"grey8_interlaced_q5_key", 19, 13, 8, PNG_COLOR_TYPE_GRAY, true, 45455, 0, {}, 3, -1, 5, true, false, false},
    {"grey4_interlaced_q20_key", 11, 9, 4, PNG_COLOR_TYPE_GRAY, true, 200000, 0, {}, 5, -1, 20, true, false, false},
    {"rgb8_interlaced_q5_key", 10, 10, 8, PNG_COLOR_TYPE_RGB, true, 45455, 0, {}, 4, -1, 5, true, false, false},
    // 2-bit samples are never mapped, so the key is the file's own value.
    {"grey2_interlaced_gamma_key", 9, 9, 2, PNG_COLOR_TYPE_GRAY, true, 45455, 0, {}, -1, 2, 5, true, false, false},
    // Without interlace nothing is mapped, and the file's key meets the file's samples.
    {"grey8_q5_key", 19, 4, 8, PNG_COLOR_TYPE_GRAY, false, 45455, 0, {}, -1, 3 * 7, 0, true, false, false},
    // Every byte of 16-bit samples, alpha included, through the last table row.
    {"rgba16_interlaced_q40", 7, 7, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, 404999, 0, {}, -1, -1, 40, false, false,
     false},
    {"grey_alpha8_interlaced_q5", 6, 10, 8, PNG_COLOR_TYPE_GRAY_ALPHA, true, 45455, 0, {}, -1, -1, 5, false, false,
     false},
    // Out of range: no table is selected.
    {"grey16_interlaced_gamma_4999", 5, 5, 16, PNG_COLOR_TYPE_GRAY, true, 4999, 0, {}, -1, -1, 0, false, false,
     false},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class FilterRules : public ::testing::TestWithParam<Fixture> {};

TEST_P(FilterRules, DecodeLikeTheOracle) {
    const Fixture& f = GetParam();
    const std::string path = ::testing::TempDir() + "pngf_rules_" + f.name + ".png";
    std::string error;
    ASSERT_TRUE(WritePng(f, path, &error)) << error;

    OracleImage want;
    ASSERT_TRUE(DecodeWithOracle(path, &want, &error)) << error;
    EXPECT_EQ(want.gammaQ, f.gammaQ);
    EXPECT_EQ(want.keyedPixels > 0, f.keyed);
    EXPECT_EQ(want.clampedIndices > 0, f.clamped);
    EXPECT_EQ(want.indicesBeyondPalette > 0, f.beyond);

    FilterRun run = RunFilter(StaticFilterApi(), path);
    ASSERT_EQ(run.openStatus, kStatusOk);
    ASSERT_EQ(run.sectionStatus, kStatusOk);
    EXPECT_EQ(run.image.rowsPlaced(), want.height);
    EXPECT_EQ(run.image.rowsRefused(), 0u) << run.image.error();
    EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
    EXPECT_EQ(FirstDifference(run.image.pixels(), want.rgba, want.width), "");
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Written, FilterRules, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
