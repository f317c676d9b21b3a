/*
 * Checks the gamma lookup tables for 4-bit and 8-bit samples in two ways: every entry against a
 * power formula, and selected rows against literal numbers. The literals do not pass through the
 * formula, so a mistake shared by the formula and the tables would still show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "png/gamma_tables.h"

namespace {

// Scales i to 0..1, raises it to 12 / q and rounds half up to 0..m. For m 15, q 5 and i 8 the
// exponent is 2.4 and the result 3.32, stored as 3.
int Rule(int m, int q, int i) {
    return static_cast<int>(std::floor(m * std::pow(i / static_cast<double>(m), 1.2 / (q / 10.0)) + 0.5));
}

TEST(GammaTables, EveryEntryFollowsTheRule) {
    // q is the gamma in tenths and starts at 1, since 0 would divide by zero; its row is q - 1.
    for (int q = 1; q <= kGammaRowCount; ++q) {
        for (int i = 0; i < 16; ++i) ASSERT_EQ(gammaRows4[q - 1][i], Rule(15, q, i)) << "q " << q << " i " << i;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(gammaRows8[q - 1][i], Rule(255, q, i)) << "q " << q << " i " << i;
    }
}

TEST(GammaTables, KnownRows) {
    struct Row4 {
        int row;
        std::vector<int> entries;
    };
    const Row4 rows4[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 7, 15}},
        {4, {0, 0, 0, 0, 1, 1, 2, 2, 3, 4, 6, 7, 9, 11, 13, 15}},
        {9, {0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}},
        {19, {0, 3, 4, 6, 7, 8, 9, 9, 10, 11, 12, 12, 13, 14, 14, 15}},
        {39, {0, 7, 8, 9, 10, 11, 11, 12, 12, 13, 13, 14, 14, 14, 15, 15}},
    };
    for (const Row4& r : rows4)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(gammaRows4[r.row][i], r.entries[i]) << r.row << " " << i;

    struct Row8 {
        int row;
        std::vector<int> first16;
        int at128;
    };
    const Row8 rows8[] = {
        {9, {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9}, 112},
        {19, {0, 9, 14, 18, 21, 24, 27, 29, 32, 34, 37, 39, 41, 43, 45, 47}, 169},
        {39, {0, 48, 60, 67, 73, 78, 83, 87, 90, 94, 97, 99, 102, 104, 107, 109}, 207},
    };
    for (const Row8& r : rows8) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(gammaRows8[r.row][i], r.first16[i]) << r.row << " " << i;
        EXPECT_EQ(gammaRows8[r.row][128], r.at128);
    }
    const int tail[] = {251, 253, 254, 255};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gammaRows8[9][252 + i], tail[i]);

    // Row 11 is q 12, where the exponent is 1 and both tables are the identity. In rows 10 and 12
    // the curve strays less than half a step at 16 levels, so rounding hides it.
    for (int row : {10, 11, 12})
        for (int i = 0; i < 16; ++i) EXPECT_EQ(gammaRows4[row][i], i) << row;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gammaRows8[11][i], i);
}

}  // namespace
