// The vector row conversions against rowbytes' reference, byte for byte, row and
// alpha buffers alike, for widths around every block size.
#include "decode/kernels/convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ConvertRows, SplitAlphaMatchesReference) {
    std::mt19937 rng(5);
    for (kernels::Set set : kernels::kSets) {
        if (!kernels::Supported(set)) continue;
        const kernels::Table table = kernels::TableFor(set);
        for (uint32_t depth : {8u, 16u})
            for (bool rgb : {false, true})
                for (uint32_t width : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 1000u}) {
                    size_t bytes = size_t{width} * (rgb ? 4 : 2) * (depth / 8);
                    Bytes row(bytes + 8), alphaA(width + 4, 0xEE), alphaB(width + 4, 0xEE);
                    for (auto& v : row) v = static_cast<uint8_t>(rng());
                    Bytes a = row, b = row;
                    rowbytes::SplitAlpha({a.data(), bytes}, {alphaA.data(), width}, width, depth, rgb);
                    SplitAlphaRow(table, {b.data(), bytes}, {alphaB.data(), width}, width, depth, rgb);
                    ASSERT_EQ(a, b) << kernels::SetName(set) << ": depth " << depth << (rgb ? " rgb" : " grey")
                                    << " width " << width;
                    ASSERT_EQ(alphaA, alphaB) << kernels::SetName(set) << ": depth " << depth
                                              << (rgb ? " rgb" : " grey") << " width " << width;
                }
    }
}

TEST(ConvertRows, KeepHighBytesMatchesReference) {
    std::mt19937 rng(6);
    for (size_t samples : {0u, 1u, 2u, 7u, 8u, 9u, 16u, 17u, 31u, 3000u}) {
        Bytes row(samples * 2 + 3);
        for (auto& v : row) v = static_cast<uint8_t>(rng());
        Bytes a = row, b = row;
        rowbytes::KeepHighBytes({a.data(), samples * 2}, samples);
        KeepHighBytesRow({b.data(), samples * 2}, samples);
        ASSERT_EQ(a, b) << samples << " samples";
    }
}

TEST(ConvertRows, ClampPaletteMatchesReference) {
    std::mt19937 rng(7);
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u})
        for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 15u, 16u, 17u, 200u, 255u, 256u, 300u})
            for (size_t bytes : {0u, 1u, 15u, 16u, 17u, 33u, 1001u}) {
                Bytes row(bytes + 4);
                for (auto& v : row) v = static_cast<uint8_t>(rng());
                Bytes a = row, b = row;
                rowbytes::ClampPaletteIndices({a.data(), bytes}, depth, count);
                ClampPaletteRow({b.data(), bytes}, depth, count);
                ASSERT_EQ(a, b) << "depth " << depth << ", " << count << " entries, " << bytes << " bytes";
            }
}

TEST(ConvertRows, WidenTwoBitMatchesReference) {
    std::mt19937 rng(8);
    for (bool palette : {false, true})
        for (size_t source : {0u, 1u, 2u, 3u, 16u, 17u, 500u})
            for (size_t room : {source * 2, source * 2 + 3, source}) {  // the last: too little room
                Bytes row(room + 4);
                for (auto& v : row) v = static_cast<uint8_t>(rng());
                Bytes a = row, b = row;
                rowbytes::WidenTwoBitSamples({a.data(), room}, source, palette);
                WidenTwoBitRow({b.data(), room}, source, palette);
                ASSERT_EQ(a, b) << (palette ? "palette" : "grey") << ", " << source << " bytes in " << room;
            }
}

}  // namespace
