// UnfilterStrip, and each table's mixed strip alone, against the scalar reference
// row after row, for every kernel set the processor has: identical bytes over a
// table of pixel sizes, filter-type mixes, row counts, widths and rows above, with
// guard bytes around the strip and padding between its rows that must stay as
// they were.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"
#include "tests/kernels/supported_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kernels::Set;
constexpr size_t kGuard = 32;

// How each row's filter type is chosen: one type for every row (0 to 4), any type
// including unknown ones, Paeth runs broken now and then by another type, Paeth
// with every fourth row another type (Sub, Average, Up, unknown in turn), which
// makes groups of mixed types that the strip kernels take whole; and Paeth with
// Sub rows alone, or with Sub and Up rows, which the mixed strips take in a form
// of their own.
enum Mix {
    kAllNone,
    kAllSub,
    kAllUp,
    kAllAverage,
    kAllPaeth,
    kAnyType,
    kPaethRuns,
    kPaethEveryFourth,
    kPaethSub,
    kPaethSubUp,
    kMixes
};

struct Case {
    uint32_t bpp;
    size_t rows, length, gap;  // stride = length + 1 + gap
    Mix mix;
    bool first, ties;
};

// Every pixel size with row counts 1 to 20 and widths 1 to 200 pixels, each case
// taking the next mix, row above and data kind in turn; then wide rows, and
// lengths that are no whole number of pixels.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    size_t n = 0;
    auto add = [&](uint32_t bpp, size_t rows, size_t length) {
        cases.push_back({bpp, rows, length, n % 3 == 0 ? size_t{5} : size_t{0}, Mix(n % kMixes), (n / kMixes) % 2 == 1,
                         (n / (2 * kMixes)) % 3 == 2});
        ++n;
    };
    for (uint32_t bpp = 1; bpp <= 8; ++bpp)
        for (size_t rows = 1; rows <= 20; ++rows)
            for (size_t width = 1; width <= 200; width += 1 + (rows + width) % 3) add(bpp, rows, width * bpp);
    for (uint32_t bpp = 1; bpp <= 8; ++bpp)
        for (size_t rows : {1u, 2u, 7u, 16u, 17u})
            for (int m = 0; m < 2 * kMixes; ++m) add(bpp, rows, 4097 * bpp);
    for (uint32_t bpp = 2; bpp <= 8; ++bpp)
        for (size_t length : {bpp + 1, 5 * bpp - 1, 37 * bpp + 1})
            for (int m = 0; m < 2 * kMixes; ++m) add(bpp, 9, length);
    return cases;
}

uint8_t TypeFor(Mix mix, size_t row, std::mt19937& rng) {
    static const uint8_t fourth[] = {kFilterSub, kFilterAverage, kFilterUp, 5};
    if (mix < kAnyType) return static_cast<uint8_t>(mix);
    if (mix == kAnyType) return static_cast<uint8_t>(rng() % 7);
    if (mix == kPaethEveryFourth) return row % 4 == 3 ? fourth[row / 4 % 4] : kFilterPaeth;
    if (mix == kPaethSub) return row % 3 == 1 ? kFilterSub : kFilterPaeth;
    if (mix == kPaethSubUp) return row % 4 == 1 ? kFilterSub : row % 4 == 3 ? kFilterUp : kFilterPaeth;
    return rng() % 6 ? kFilterPaeth : static_cast<uint8_t>(rng() % 7);
}

TEST(UnfilterStrip, MatchesRowByRowReferenceForEverySet) {
    static const uint8_t alphabet[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    const kernels::Table reference = kernels::TableFor(Set::Scalar);
    const std::vector<kernels::Table> tables = SupportedTables();
    std::mt19937 rng(2024);
    for (const Case& c : Cases()) {
        const size_t stride = c.length + 1 + c.gap;
        Bytes stored(2 * kGuard + c.rows * stride), above(c.length);
        for (auto& v : stored) v = c.ties ? alphabet[rng() % 9] : static_cast<uint8_t>(rng());
        for (auto& v : above) v = c.ties ? alphabet[rng() % 9] : static_cast<uint8_t>(rng());
        for (size_t i = 0; i < c.rows; ++i) stored[kGuard + i * stride] = TypeFor(c.mix, i, rng);
        const uint8_t* prev = c.first ? nullptr : above.data();

        Bytes expected = stored;
        for (size_t i = 0; i < c.rows; ++i) {
            uint8_t* row = expected.data() + kGuard + i * stride;
            UnfilterRow(reference, row[0], row + 1, i == 0 ? prev : row + 1 - stride, c.length, c.bpp);
        }
        auto where = [&](const kernels::Table& table) {
            return std::string(kernels::SetName(table.set)) + ": bpp " + std::to_string(c.bpp) + ", " +
                   std::to_string(c.rows) + " rows of " + std::to_string(c.length) + " bytes, stride " +
                   std::to_string(stride) + ", mix " + std::to_string(c.mix) + (c.first ? ", first rows" : "") +
                   (c.ties ? ", ties" : "");
        };
        for (const kernels::Table& table : tables) {
            Bytes got = stored;
            UnfilterStrip(table, got.data() + kGuard, stride, c.rows, prev, c.length, c.bpp);
            ASSERT_EQ(got, expected) << where(table);
            // The mixed strip alone, on groups of any size and types, also those
            // UnfilterStrip sends elsewhere.
            if (const kernels::StripFn mixed = c.length % c.bpp ? nullptr : table.mixedStrip[c.bpp - 1]) {
                got = stored;
                mixed(got.data() + kGuard + 1, stride, c.rows, prev, c.length);
                ASSERT_EQ(got, expected) << where(table) << ", mixed strip";
            }
        }
    }
}

// The entry without a table takes the processor's own.
TEST(UnfilterStrip, DefaultEntryUsesTheActiveTable) {
    Bytes a(3 * 65), b;
    std::mt19937 rng(5);
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 3; ++i) a[i * 65] = kFilterPaeth;
    b = a;
    UnfilterStrip(a.data(), 65, 3, nullptr, 64, 1);
    UnfilterStrip(kernels::Active(), b.data(), 65, 3, nullptr, 64, 1);
    EXPECT_EQ(a, b);
}

}  // namespace
