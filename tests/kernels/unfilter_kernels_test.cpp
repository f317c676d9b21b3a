// Every unfilter kernel set the processor has against the scalar reference:
// identical bytes for every filter type and pixel size, on random rows and on rows
// full of ties and wraparounds, with guard bytes around the row.
#include "decode/kernels/unfilter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/kernels/cpu.h"
#include "tests/kernels/paeth_oracle.h"
#include "tests/kernels/supported_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kernels::Set;
constexpr size_t kGuard = 16;

TEST(UnfilterKernels, ScalarReferenceKnownValues) {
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
    for (Set set : SupportedSets()) {
        const kernels::Table table = kernels::TableFor(set);
        for (Case& c : cases) {
            SCOPED_TRACE(std::string(kernels::SetName(set)) + ": " + c.name);
            Bytes prev = c.prev.empty() ? Bytes(c.data.size(), 0) : c.prev;
            Bytes d = c.data;
            UnfilterRow(table, c.type, d.data(), c.first ? nullptr : prev.data(), d.size(), c.bpp);
            EXPECT_EQ(d, c.expected);
        }
    }
}

// Row lengths in bytes for a pixel size: every width from 1 to 200 pixels, a few
// wide rows, lengths around the kernels' block edges (12, 16 and 32 bytes, the
// Paeth plans' 384) and lengths that are no whole number of pixels.
std::vector<size_t> Lengths(uint32_t bpp) {
    std::vector<size_t> lengths = {0, 1, 2, 3, 5, 11, 13, 15, 17, 23, 25, 31, 33, 47, 49, 63, 65};
    for (size_t w = 1; w <= 200; ++w) lengths.push_back(w * bpp);
    for (size_t edge : {384u, 768u, 1152u, 1536u, 3072u})
        for (size_t d : {edge - bpp - 1, edge - 1, edge + 1, edge + bpp, edge + bpp + 1}) lengths.push_back(d);
    for (size_t w : {1001u, 4000u, 12000u}) lengths.push_back(w * bpp);
    return lengths;
}

Bytes RandomRow(std::mt19937& rng, size_t n, bool ties) {
    static const uint8_t alphabet[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    Bytes r(n);
    for (auto& v : r) v = ties ? alphabet[rng() % 9] : static_cast<uint8_t>(rng());
    return r;
}

// One row through a table, inside guard bytes, whose change is a failure. The row
// above is a buffer of its exact size, so a sanitizer catches any read past it.
Bytes Unfiltered(const kernels::Table& table, uint8_t type, const Bytes& stored, const Bytes* prev, uint32_t bpp) {
    Bytes buffer(stored.size() + 2 * kGuard, 0xA5);
    std::copy(stored.begin(), stored.end(), buffer.begin() + kGuard);
    UnfilterRow(table, type, buffer.data() + kGuard, prev ? prev->data() : nullptr, stored.size(), bpp);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << "written before the row";
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xA5) << "written after the row";
    }
    return Bytes(buffer.begin() + kGuard, buffer.end() - kGuard);
}

TEST(UnfilterKernels, EverySetMatchesScalar) {
    const kernels::Table reference = kernels::TableFor(Set::Scalar);
    for (Set set : SupportedSets()) {
        if (set == Set::Scalar) continue;
        const kernels::Table table = kernels::TableFor(set);
        std::mt19937 rng(1234);
        for (bool ties : {false, true})
            for (uint32_t bpp = 1; bpp <= 8; ++bpp)
                for (size_t length : Lengths(bpp))
                    for (uint8_t type = 0; type <= 5; ++type)
                        for (bool first : {false, true}) {
                            const Bytes stored = RandomRow(rng, length, ties), prev = RandomRow(rng, length, ties);
                            const Bytes* above = first ? nullptr : &prev;
                            ASSERT_EQ(Unfiltered(reference, type, stored, above, bpp),
                                      Unfiltered(table, type, stored, above, bpp))
                                << kernels::SetName(set) << ": type " << int(type) << " bpp " << bpp << " length "
                                << length << (first ? " first row" : "") << (ties ? " ties" : "");
                        }
    }
}

// The library reads cpuid itself; libgcc's probe, asked the same features of
// sets.txt, must find the same sets.
TEST(UnfilterKernels, TheProbeFindsTheSetsLibgccFinds) {
#define PNGF_CPU_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))
    bool runs = true;
#define PNGF_EXPECT_SET(name, probe) \
    runs = runs && (probe);          \
    EXPECT_EQ(kernels::Supported(Set::name), runs) << #name;
    PNGF_KERNEL_SETS(PNGF_EXPECT_SET)
#undef PNGF_EXPECT_SET
#undef PNGF_CPU_HAS
}

// The checks above run every set the processor has; the library itself must take
// the widest of them, whole.
TEST(UnfilterKernels, ActiveTableIsTheWidestSetTheProcessorHas) {
    const Set widest = SupportedSets().back();
    EXPECT_EQ(kernels::ActiveSet(), widest) << "widest: " << kernels::SetName(widest);
    const kernels::Table wide = kernels::TableFor(widest);
    const kernels::Table& active = kernels::Active();
    for (uint32_t k = 0; k < kernels::kUnfilterKinds; ++k)
        for (uint32_t b = 0; b < kernels::kMaxPixelBytes; ++b)
            EXPECT_EQ(active.unfilter[k][b], wide.unfilter[k][b]) << "kind " << k << " bpp " << b + 1;
    for (uint32_t b = 0; b < kernels::kMaxPixelBytes; ++b) {
        EXPECT_EQ(active.paethStrip[b], wide.paethStrip[b]) << "bpp " << b + 1;
        EXPECT_EQ(active.mixedStrip[b], wide.mixedStrip[b]) << "bpp " << b + 1;
        EXPECT_EQ(active.interleave[b], wide.interleave[b]) << "bpp " << b + 1;
    }
}

TEST(UnfilterKernels, PaethAgreesOnEveryTriple) {
    // A reconstructed row whose even pixels run through every left value, over a
    // row above that alternates corner and above: each odd pixel then meets one
    // (left, above, corner) triple. Filter it with the formula, then unfilter.
    for (Set set : SupportedSets()) {
        const kernels::Table table = kernels::TableFor(set);
        for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
            const uint32_t length = 2 * 256 * bpp;
            for (uint32_t above = 0; above < 256; ++above)
                for (uint32_t corner = 0; corner < 256; corner += bpp == 1 ? 1 : 15) {
                    Bytes prev(length), row(length), stored(length);
                    for (uint32_t i = 0; i < length; ++i) {
                        uint32_t pixel = i / bpp, lane = i % bpp;
                        prev[i] = static_cast<uint8_t>(pixel % 2 ? above + 11 * lane : corner + 5 * lane);
                        row[i] = static_cast<uint8_t>(pixel % 2 ? i * 7 : pixel / 2 + 37 * lane);
                    }
                    for (uint32_t i = 0; i < length; ++i)
                        stored[i] = static_cast<uint8_t>(
                            row[i] - (i < bpp ? prev[i] : PaethByFormula(row[i - bpp], prev[i], prev[i - bpp])));
                    UnfilterRow(table, kFilterPaeth, stored.data(), prev.data(), length, bpp);
                    ASSERT_EQ(stored, row) << kernels::SetName(set) << ": bpp " << bpp << " above " << above
                                           << " corner " << corner;
                }
        }
    }
}

// The row-byte functions that row fetching was written against, as a second reference.
void Reference(uint8_t type, uint8_t* data, const uint8_t* prev, uint32_t n, uint32_t bpp) {
    std::span<uint8_t> d(data, n);
    std::span<const uint8_t> up = prev ? std::span<const uint8_t>(prev, n) : std::span<const uint8_t>();
    switch (type) {
        case kFilterSub: return rowbytes::UnfilterSub(d, bpp);
        case kFilterUp: return rowbytes::UnfilterUp(d, up);
        case kFilterAverage: return rowbytes::UnfilterAverage(d, up, bpp);
        case kFilterPaeth: return rowbytes::UnfilterPaeth(d, up, bpp);
        default: return;
    }
}

TEST(UnfilterKernels, MatchesTheRowByteReference) {
    std::mt19937 rng(77);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
        for (uint32_t length : {bpp, bpp * 5, bpp * 64, bpp * 1001})
            for (uint8_t type = 1; type <= 4; ++type)
                for (bool first : {false, true}) {
                    Bytes data(length), prev(length);
                    for (auto& v : data) v = static_cast<uint8_t>(rng() % 7 * 40);
                    for (auto& v : prev) v = static_cast<uint8_t>(rng());
                    Bytes a = data, b = data;
                    Reference(type, a.data(), first ? nullptr : prev.data(), length, bpp);
                    UnfilterRow(type, b.data(), first ? nullptr : prev.data(), length, bpp);
                    ASSERT_EQ(a, b) << "type " << int(type) << " bpp " << bpp << " length " << length;
                }
}

// A whole image per set, each row of a random filter type unfiltered against the
// one before as reconstructed by the same set, so that an error anywhere carries
// into every later row.
TEST(UnfilterKernels, SuccessiveRowsStayInStep) {
    const kernels::Table reference = kernels::TableFor(Set::Scalar);
    for (Set set : SupportedSets()) {
        const kernels::Table table = kernels::TableFor(set);
        std::mt19937 rng(99);
        for (uint32_t bpp = 1; bpp <= 8; ++bpp)
            for (bool ties : {false, true}) {
                const uint32_t length = bpp * 333;
                Bytes prevS(length), prevV(length);
                for (int row = 0; row < 40; ++row) {
                    const uint8_t type = static_cast<uint8_t>(rng() % 5);
                    const Bytes stored = RandomRow(rng, length, ties);
                    Bytes s = stored, v = stored;
                    UnfilterRow(reference, type, s.data(), row == 0 ? nullptr : prevS.data(), length, bpp);
                    UnfilterRow(table, type, v.data(), row == 0 ? nullptr : prevV.data(), length, bpp);
                    ASSERT_EQ(s, v) << kernels::SetName(set) << ": bpp " << bpp << " row " << row << " type "
                                    << int(type);
                    prevS = s;
                    prevV = v;
                }
            }
    }
    // The first set after Scalar is part of its architecture (decode/kernels/sets.txt),
    // so a build with vector sets always runs one.
    if (std::size(kernels::kSets) > 1) {
        EXPECT_NE(kernels::ActiveSet(), Set::Scalar);
    }
}

}  // namespace
