// The vector kernels against the scalar reference: identical bytes for every filter
// type and pixel size, on random rows and on rows full of ties and wraparounds.
#include "decode/unfilter_rows.h"

#include "decode/unfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-worked rows that anchor the scalar code, which later tests use as their reference. For the
// nine-bit average, the first byte is 128 + 255 / 2 = 255; the second is (255 + 255) / 2 = 255,
// where a sum cut to eight bits would give 127. With left and up both 7 and corner 0, Paeth picks
// 7, so 1 becomes 8.
TEST(UnfilterRows, ScalarReferenceKnownValues) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t bpp;
        bool first;
        Bytes data, prev, expected;
    } cases[] = {
        {"average first row adds half the left", kFilterAverage, 1, true, {10, 20}, {99, 99}, {10, 25}},
        {"average sums in nine bits", kFilterAverage, 1, false, {128, 0}, {255, 255}, {255, 255}},
        {"paeth left equals up", kFilterPaeth, 1, false, {7, 1}, {0, 7}, {7, 8}},
        {"paeth left 10 up 20 corner 10", kFilterPaeth, 1, false, {0, 0}, {10, 20}, {10, 20}},
        {"paeth left 20 up 10 corner 10", kFilterPaeth, 1, false, {10, 0}, {10, 10}, {20, 20}},
        {"up leaves a first row", kFilterUp, 1, true, {1, 2}, {50, 50}, {1, 2}},
        {"sub adds the whole byte to the left", kFilterSub, 1, false, {0x0F, 0xF0}, {}, {0x0F, 0xFF}},
        {"type 5 leaves the row", 5, 1, false, {3, 4}, {9, 9}, {3, 4}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Sub case lists no previous row; a zero row of equal length gives both functions a
        // valid pointer.
        Bytes prev = c.prev.empty() ? Bytes(c.data.size(), 0) : c.prev;
        for (auto fn : {UnfilterRowScalar, UnfilterRowVector}) {
            // Unfiltering works in place, so each function starts from its own copy.
            Bytes d = c.data;
            fn(c.type, d.data(), prev.data(), static_cast<uint32_t>(d.size()), c.bpp, c.first);
            EXPECT_EQ(d, c.expected);
        }
    }
}

TEST(UnfilterRows, VectorMatchesScalar) {
    std::mt19937 rng(1234);
    // Values crowded around 0, 128 and 255 make equal Paeth distances and byte wraparound common,
    // which uniform random bytes seldom do. The modulus 9 below must match the number of entries.
    const uint8_t alphabet[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    // Lengths sit just below, on and above 16 and 32 to reach the leftover bytes after whole
    // vectors. Many are not multiples of the pixel size, and some are shorter than one pixel.
    const uint32_t lengths[] = {0, 1, 2, 3, 5, 8, 11, 12, 15, 16, 17, 23, 24, 28, 31, 32, 33, 48, 63, 100, 1021, 4096, 12000};
    for (bool ties : {false, true}) {
        // Sizes 5 and 7 occur in no PNG format but must still agree with the scalar code.
        for (uint32_t bpp : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            for (uint32_t length : lengths) {
                // Type 5 lies past the last PNG filter and must be handled alike by both.
                for (uint8_t type = 0; type <= 5; ++type) {
                    for (bool first : {false, true}) {
                        Bytes data(length), prev(length);
                        for (uint32_t i = 0; i < length; ++i) {
                            data[i] = ties ? alphabet[rng() % 9] : static_cast<uint8_t>(rng());
                            prev[i] = ties ? alphabet[rng() % 9] : static_cast<uint8_t>(rng());
                        }
                        // Guard bytes around the row catch reads or writes past it.
                        Bytes a(length + 32, 0xA5), b(length + 32, 0xA5);
                        std::copy(data.begin(), data.end(), a.begin() + 16);
                        std::copy(data.begin(), data.end(), b.begin() + 16);
                        // Taken before the vector call rewrites b, so the wide kernel gets the
                        // filtered input too.
                        Bytes c = b;
                        UnfilterRowScalar(type, a.data() + 16, prev.data(), length, bpp, first);
                        UnfilterRowVector(type, b.data() + 16, prev.data(), length, bpp, first);
                        ASSERT_EQ(a, b) << "type " << int(type) << " bpp " << bpp << " length " << length
                                        << (first ? " first row" : "") << (ties ? " ties" : "");
                        // A false return means the wide kernel did not take this row, so its
                        // buffer is compared only on true.
                        if (UnfilterRowWide(type, c.data() + 16, prev.data(), length, bpp, first)) {
                            ASSERT_EQ(a, c) << "wide: type " << int(type) << " bpp " << bpp << " length " << length
                                            << (first ? " first row" : "") << (ties ? " ties" : "");
                        }
                    }
                }
            }
        }
    }
}

// The checks above run the AVX2 kernels only where UnfilterRowWide takes them;
// make sure it does wherever the processor has AVX2.
TEST(UnfilterRows, WideKernelsRunWhereTheProcessorHasThem) {
#if defined(__x86_64__)
    // Skipping keeps the gap visible in the test report instead of passing without having run
    // anything.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: the wide kernels went untested";
    // 64 bytes fill two 32-byte AVX2 registers, leaving no tail.
    Bytes row(64, 1), prev(64, 2);
    EXPECT_TRUE(UnfilterRowWide(kFilterPaeth, row.data(), prev.data(), 64, 4, false));
    EXPECT_EQ(ActiveUnfilterKernels(), UnfilterKernels::Wide);
#else
    GTEST_SKIP() << "not x86-64";
#endif
}

// Works in int because a + b - c can run from -255 to 510. Ties go to left, then above, then
// corner: left 12, above 6, corner 10 give p = 8 and distances 4, 2 and 2, so above wins.
uint8_t PaethPredictor(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

TEST(UnfilterRows, PaethAgreesOnEveryTriple) {
    // A reconstructed row whose even pixels run through every left value, over a
    // row above that alternates corner and above: each odd pixel then meets one
    // (left, above, corner) triple. Filter it with the formula, then unfilter.
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        // 512 pixels make 256 pairs, one for each left value.
        const uint32_t length = 2 * 256 * bpp;
        // One-byte pixels try all 256 corners and so cover all 2^24 triples. Wider pixels step the
        // corner by 15, from 0 to 255, to keep the run short.
        for (uint32_t above = 0; above < 256; ++above)
            for (uint32_t corner = 0; corner < 256; corner += bpp == 1 ? 1 : 15) {
                Bytes prev(length), row(length), stored(length);
                for (uint32_t i = 0; i < length; ++i) {
                    uint32_t pixel = i / bpp, lane = i % bpp;
                    // The lane offsets give each byte of a pixel a different triple, so a kernel
                    // mixing up lanes would show.
                    prev[i] = static_cast<uint8_t>(pixel % 2 ? above + 11 * lane : corner + 5 * lane);
                    // Even pixels hold the left value, pixel / 2: with one-byte pixels, index 4
                    // holds 2 and is the left neighbour of index 5. Odd pixels only need some
                    // varied result.
                    row[i] = static_cast<uint8_t>(pixel % 2 ? i * 7 : pixel / 2 + 37 * lane);
                }
                // Predicts from the reconstructed row, as a decoder does. The first pixel has left
                // and corner 0, where Paeth always comes out as the byte above, so that is
                // subtracted directly.
                for (uint32_t i = 0; i < length; ++i)
                    stored[i] = static_cast<uint8_t>(row[i] - (i < bpp ? prev[i] : PaethPredictor(row[i - bpp], prev[i], prev[i - bpp])));
                Bytes wide = stored;
                UnfilterRowVector(kFilterPaeth, stored.data(), prev.data(), length, bpp, false);
                ASSERT_EQ(stored, row) << "bpp " << bpp << " above " << above << " corner " << corner;
                if (UnfilterRowWide(kFilterPaeth, wide.data(), prev.data(), length, bpp, false)) {
                    ASSERT_EQ(wide, row) << "wide: bpp " << bpp << " above " << above << " corner " << corner;
                }
            }
    }
}

// The row-byte functions that row fetching was written against, as a second reference.
void Reference(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t n, uint32_t bpp, bool first) {
    std::span<uint8_t> d(data, n);
    // These functions take no first-row flag; an empty span above tells them instead.
    std::span<const uint8_t> up = first ? std::span<const uint8_t>() : std::span<const uint8_t>(prev, n);
    switch (type) {
        case kFilterSub: return rowbytes::UnfilterSub(d, bpp);
        case kFilterUp: return rowbytes::UnfilterUp(d, up);
        case kFilterAverage: return rowbytes::UnfilterAverage(d, up, bpp);
        case kFilterPaeth: return rowbytes::UnfilterPaeth(d, up, bpp);
        default: return;
    }
}

TEST(UnfilterRows, MatchesTheRowByteReference) {
    std::mt19937 rng(77);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (uint32_t length : {bpp, bpp * 5, bpp * 64, bpp * 1001})
            for (uint8_t type = 1; type <= 4; ++type)
                for (bool first : {false, true}) {
                    Bytes data(length), prev(length);
                    // Seven multiples of 40, from 0 to 240, repeat often and wrap quickly when
                    // summed.
                    for (auto& v : data) v = static_cast<uint8_t>(rng() % 7 * 40);
                    for (auto& v : prev) v = static_cast<uint8_t>(rng());
                    Bytes a = data, b = data;
                    Reference(type, a.data(), prev.data(), length, bpp, first);
                    // Goes through UnfilterRow, not one of the named variants called directly in
                    // the tests above.
                    UnfilterRow(type, b.data(), prev.data(), length, bpp, first);
                    ASSERT_EQ(a, b) << "type " << int(type) << " bpp " << bpp << " length " << length;
                }
}

TEST(UnfilterRows, SuccessiveRowsStayInStep) {
    // A whole image, each row unfiltered against the one before as reconstructed by
    // the same path, so that an error anywhere carries into every later row.
    std::mt19937 rng(99);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        uint32_t length = bpp * 333;
        // Each path keeps its own previous row; sharing one would stop an error from spreading
        // down the image.
        Bytes prevS(length), prevV(length);
        for (int row = 0; row < 40; ++row) {
            uint8_t type = static_cast<uint8_t>(rng() % 5);
            Bytes stored(length);
            for (auto& v : stored) v = static_cast<uint8_t>(rng());
            Bytes s = stored, v = stored;
            // Only row 0 is flagged as first, so the rows after it read the output of the row
            // before.
            UnfilterRowScalar(type, s.data(), prevS.data(), length, bpp, row == 0);
            UnfilterRow(type, v.data(), prevV.data(), length, bpp, row == 0);
            ASSERT_EQ(s, v) << "bpp " << bpp << " row " << row << " type " << int(type);
            prevS = s;
            prevV = v;
        }
    }
#if defined(__x86_64__)
    // SSE2 is part of x86-64 itself, so vector kernels are expected even on a processor without
    // AVX2.
    EXPECT_NE(ActiveUnfilterKernels(), UnfilterKernels::Scalar);
#endif
}

}  // namespace
