// The oracle checked on its own: its gamma tables, and its images against libpng's
// own expansion (plus the gamma mapping) wherever no other rule of the filter sets
// them apart.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/libpng_oracle.h"

namespace {

// Establishes that the oracle can serve as the reference for the other tests. Its gamma functions
// are compared with fixed numbers first, because the last test uses those same functions to adjust
// libpng's output. That test then decodes each eligible suite file twice, once through the oracle
// and once through libpng's transforms, and compares the RGBA bytes.
const std::string kSuite = PNGSUITE_DIR;

TEST(Oracle, GammaRowsHaveTheirKnownEntries) {
    struct Row {
        int q;
        bool four;
        std::vector<int> first;  // entries from 0
    } rows[] = {
        {1, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 7, 15}},
        {5, true, {0, 0, 0, 0, 1, 1, 2, 2, 3, 4, 6, 7, 9, 11, 13, 15}},
        {10, true, {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}},
        {20, true, {0, 3, 4, 6, 7, 8, 9, 9, 10, 11, 12, 12, 13, 14, 14, 15}},
        {40, true, {0, 7, 8, 9, 10, 11, 11, 12, 12, 13, 13, 14, 14, 14, 15, 15}},
        {10, false, {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9}},
        {20, false, {0, 9, 14, 18, 21, 24, 27, 29, 32, 34, 37, 39, 41, 43, 45, 47}},
        {40, false, {0, 48, 60, 67, 73, 78, 83, 87, 90, 94, 97, 99, 102, 104, 107, 109}},
    };
    for (const Row& r : rows)
        for (size_t i = 0; i < r.first.size(); ++i)
            EXPECT_EQ(r.four ? OracleGamma4(r.q, uint8_t(i)) : OracleGamma8(r.q, uint8_t(i)), r.first[i])
                << "q " << r.q << " entry " << i;
    // The expected values fit 255 * (v / 255)^(12 / q), rounded: for q 20 and v 128 that is 255 *
    // 0.502^0.6 = 168.6, hence 169. At q 12 the exponent is 1, so the table is the identity.
    EXPECT_EQ(OracleGamma8(10, 128), 112);
    EXPECT_EQ(OracleGamma8(20, 128), 169);
    EXPECT_EQ(OracleGamma8(40, 128), 207);
    EXPECT_EQ(OracleGamma8(10, 252), 251);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(OracleGamma8(12, uint8_t(v)), v);
    // With only 16 levels, q 11 and 13 move no entry by half a step: q 11 takes 6 to about 5.52,
    // which rounds back to 6.
    for (int q : {11, 12, 13})
        for (int v = 0; v < 16; ++v) EXPECT_EQ(OracleGamma4(q, uint8_t(v)), v) << q;
}

TEST(Oracle, GammaValueSelectsARowOnlyInRange) {
    const struct {
        uint32_t gamma;
        int q;
    } cases[] = {{4999, 0}, {5000, 1}, {45455, 5}, {100000, 10}, {120000, 12}, {404999, 40}, {405000, 0},
                 {0x7FFFFFFFu - 4999, 0}, {0x7FFFFFFFu - 5001, 0}, {0xFFFFFFFFu, 0}};
    // The results fit (gamma + 5000) / 10000, with 0 for anything outside 1 to 40: 404999 gives
    // 40, while 405000 would give 41 and so gives 0. In the last three cases the addition reaches
    // 0x80000000, stops just below it, and wraps past 32 bits.
    for (const auto& c : cases) EXPECT_EQ(GammaQ(c.gamma), c.q) << c.gamma;
}

// libpng's own expansion to RGBA8 (high bytes of 16-bit samples kept), for comparison.
bool DecodeWithLibpngTransforms(const std::string& path, std::vector<uint8_t>* rgba, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back to this setjmp, so one branch cleans up after both
    // failed creation and a failed read. rows is declared above it so that the jump does not
    // bypass its destructor.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        *error = "libpng refused the file";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // The transforms have to be requested before this call. Together they make every pixel four
    // bytes, which the buffer size and row pointers below rely on.
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    rgba->assign(size_t(w) * h * 4, 0);
    rows.resize(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = rgba->data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

TEST(Oracle, AgreesWithLibpngTransformsPlusGamma) {
    DIR* d = opendir(kSuite.c_str());
    ASSERT_NE(d, nullptr);
    int compared = 0;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 5 || n.compare(n.size() - 4, 4, ".png") != 0 || n[0] == 'x') continue;
        OracleImage o;
        std::string error;
        ASSERT_TRUE(DecodeWithOracle(kSuite + "/" + n, &o, &error)) << n << ": " << error;
        // In these files the oracle departs from libpng by rule, not by gamma, so a pixel
        // comparison would fail.
        if (o.ignoredKeyMatches || o.clampedIndices) continue;
        std::vector<uint8_t> plain;
        ASSERT_TRUE(DecodeWithLibpngTransforms(kSuite + "/" + n, &plain, &error)) << n << ": " << error;
        // Gamma applied to libpng's bytes: 4-bit grey came out as v x 17, a missing
        // alpha channel as libpng's filler, which is not a sample.
        const bool mapped = o.gammaQ && o.colorType != 3 && o.bitDepth > 2;
        const bool grey4 = o.colorType == 0 && o.bitDepth == 4;
        const int channels = (o.colorType & 4) ? 4 : 3;
        for (size_t i = 0; mapped && i < plain.size(); ++i) {
            if (int(i % 4) >= channels) continue;
            // Grey 9 arrives as 153; dividing by 17 restores 9, q 10 maps it to 8, and 8 * 17
            // gives 136. Applying the 8-bit table to 153 would round differently.
            plain[i] = grey4 ? uint8_t(OracleGamma4(o.gammaQ, uint8_t(plain[i] / 17)) * 17)
                             : OracleGamma8(o.gammaQ, plain[i]);
        }
        EXPECT_EQ(FirstDifference(o.rgba, plain, o.width), "") << n;
        ++compared;
    }
    closedir(d);
    EXPECT_GT(compared, 150);  // all but the files with 16-bit keys or clamped indices
}

}  // namespace
