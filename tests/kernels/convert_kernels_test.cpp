// The vector row conversions against rowbytes' reference, byte for byte, row and
// alpha buffers alike, for widths around every block size: out of place, in place,
// and with spans shorter than the counts, under every set the processor has.
#include "decode/kernels/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/kernels/supported_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both sides convert in place from the same random row. The 8 bytes after the row and the 4 after
// the alpha lie outside the spans but inside the comparison, so a vector store that runs past the
// end shows up.
TEST(ConvertRows, SplitAlphaMatchesReference) {
    std::mt19937 rng(5);
    for (const kernels::Table& table : SupportedTables()) {
        for (uint32_t depth : {8u, 16u})
            for (bool rgb : {false, true})
                for (uint32_t width : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 1000u}) {
                    // Bytes per row with alpha still interleaved: 5 RGB pixels at depth 16 take 5
                    // x 4 x 2 = 40.
                    size_t bytes = size_t{width} * (rgb ? 4 : 2) * (depth / 8);
                    Bytes row(bytes + 8), alphaA(width + 4, 0xEE), alphaB(width + 4, 0xEE);
                    for (auto& v : row) v = static_cast<uint8_t>(rng());
                    Bytes a = row, b = row;
                    rowbytes::SplitAlpha({a.data(), bytes}, {alphaA.data(), width}, width, depth, rgb);
                    SplitAlphaRow(table, {b.data(), bytes}, {alphaB.data(), width}, width, depth, rgb);
                    // The whole buffers are compared, so the bytes that the shortened row leaves
                    // behind must match the reference too.
                    ASSERT_EQ(a, b) << kernels::SetName(table.set) << ": depth " << depth << (rgb ? " rgb" : " grey")
                                    << " width " << width;
                    ASSERT_EQ(alphaA, alphaB) << kernels::SetName(table.set) << ": depth " << depth
                                              << (rgb ? " rgb" : " grey") << " width " << width;
                }
    }
}

// No table is passed here or in the next two tests, so they exercise the active set only; the last
// test goes through every supported set.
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

// Counts run from an empty palette to more entries than the depth can index. At depth 4 a count of
// 15 leaves only index 15 out of range, and from 16 on every index is valid.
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

// Widening doubles the bytes, 17 becoming 34, so the span has to hold twice the source. The rooms
// tried are exactly that, 3 bytes more, and only the source's own length, where both sides must
// still agree on what is written.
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

// Split moves alpha out and keeps the sample width, SplitHigh also drops the low bytes, Cut drops
// them from rows without alpha, Widen turns 2-bit samples into 4-bit ones, and Clamp deals with
// indices past the palette.
enum class Op { Split, SplitHigh, Cut, Widen, Clamp };

struct Format {
    const char* name;
    Op op;
    uint32_t bitDepth;
    uint32_t colourSamples;  // Split, SplitHigh and Cut: 1 grey, 3 RGB
    bool palette;            // Widen
    uint32_t paletteCount;   // Clamp
};

// The palette counts leave some indices of their depth out of range, so clamping has work to do:
// of the four 2-bit indices, a palette of 3 lacks only index 3.
const Format kFormats[] = {
    {"Ga8", Op::Split, 8, 1, false, 0},           {"Rgba8", Op::Split, 8, 3, false, 0},
    {"Ga16", Op::Split, 16, 1, false, 0},         {"Rgba16", Op::Split, 16, 3, false, 0},
    {"Ga16To8", Op::SplitHigh, 16, 1, false, 0},  {"Rgba16To8", Op::SplitHigh, 16, 3, false, 0},
    {"Grey16To8", Op::Cut, 16, 1, false, 0},      {"Rgb16To8", Op::Cut, 16, 3, false, 0},
    {"Grey2", Op::Widen, 2, 1, false, 0},         {"Palette2", Op::Widen, 2, 1, true, 0},
    {"Palette8Of200", Op::Clamp, 8, 1, true, 200}, {"Palette4Of5", Op::Clamp, 4, 1, true, 5},
    {"Palette2Of3", Op::Clamp, 2, 1, true, 3},    {"Palette8Of1", Op::Clamp, 8, 1, true, 1},
};

// The spans a row of `width` pixels needs, and the count the call is given.
struct Sizes {
    // The first three are bytes. The unit of count depends on the operation: pixels for Split and
    // SplitHigh, samples for Cut, source bytes for Widen, and unused for Clamp.
    size_t src, dst, alpha, count;
};

Sizes SizesFor(const Format& f, size_t width) {
    // Depths below 8 would divide to 0, so they count as one byte.
    const size_t sampleBytes = f.bitDepth / 8 ? f.bitDepth / 8 : 1;
    switch (f.op) {
        case Op::Split:
            // Rgba16 at width 5 gives 40 source bytes, 30 destination bytes and 5 of alpha.
            return {width * (f.colourSamples + 1) * sampleBytes, width * f.colourSamples * sampleBytes, width, width};
        case Op::SplitHigh: return {width * (f.colourSamples + 1) * 2, width * f.colourSamples, width, width};
        case Op::Cut: return {width * f.colourSamples * 2, width * f.colourSamples, 0, width * f.colourSamples};
        // Five 2-bit pixels fill 2 source bytes and widen to 4. The count is of whole bytes, so
        // padding samples are converted as well.
        case Op::Widen: return {(width + 3) / 4, (width + 3) / 4 * 2, 0, (width + 3) / 4};
        case Op::Clamp: return {(width * f.bitDepth + 7) / 8, (width * f.bitDepth + 7) / 8, 0, 0};
    }
    return {};
}

// The reference when `table` is null, else the table's kernels.
void Convert(const kernels::Table* table, const Format& f, std::span<const uint8_t> src, std::span<uint8_t> dst,
             std::span<uint8_t> alpha, size_t count) {
    const bool rgb = f.colourSamples == 3;
    // This is a pixel count only for the two alpha splits; the other operations use count itself
    // or take their length from the spans.
    const auto width = static_cast<uint32_t>(count);
    switch (f.op) {
        case Op::Split:
            // A void function may return a void expression, and the conditional needs both calls
            // to be void.
            return table ? SplitAlphaRow(*table, src, dst, alpha, width, f.bitDepth, rgb)
                         : rowbytes::SplitAlpha(src, dst, alpha, width, f.bitDepth, rgb);
        case Op::SplitHigh:
            return table ? SplitAlphaHighBytesRow(*table, src, dst, alpha, width, rgb)
                         : rowbytes::SplitAlphaHighBytes(src, dst, alpha, width, rgb);
        case Op::Cut:
            return table ? KeepHighBytesRow(*table, src, dst, count) : rowbytes::KeepHighBytes(src, dst, count);
        case Op::Widen:
            return table ? WidenTwoBitRow(*table, src, count, dst, f.palette)
                         : rowbytes::WidenTwoBitSamples(src, count, dst, f.palette);
        case Op::Clamp:
            return table ? ClampPaletteRow(*table, src, dst, f.bitDepth, f.paletteCount)
                         : rowbytes::ClampPaletteIndices(src, dst, f.bitDepth, f.paletteCount);
    }
}

// The one-span forms with the active table when `active`, else the reference's.
void ConvertInPlace(bool active, const Format& f, std::span<uint8_t> data, std::span<uint8_t> alpha, size_t count) {
    const bool rgb = f.colourSamples == 3;
    const auto width = static_cast<uint32_t>(count);
    switch (f.op) {
        case Op::Split:
            return active ? SplitAlphaRow(data, alpha, width, f.bitDepth, rgb)
                          : rowbytes::SplitAlpha(data, alpha, width, f.bitDepth, rgb);
        // This goes through the two-span form with one span as both source and destination, where
        // a null table again selects the reference.
        case Op::SplitHigh: return Convert(active ? &kernels::Active() : nullptr, f, data, data, alpha, count);
        case Op::Cut: return active ? KeepHighBytesRow(data, count) : rowbytes::KeepHighBytes(data, count);
        case Op::Widen:
            return active ? WidenTwoBitRow(data, count, f.palette)
                          : rowbytes::WidenTwoBitSamples(data, count, f.palette);
        case Op::Clamp:
            return active ? ClampPaletteRow(data, f.bitDepth, f.paletteCount)
                          : rowbytes::ClampPaletteIndices(data, f.bitDepth, f.paletteCount);
    }
}

// A buffer whose span has random guard bytes either side; comparing whole buffers
// catches a write outside the span.
constexpr size_t kGuard = 40;
// The span is worked out on each call and not stored, so a copied Guarded refers to its own bytes.
// A stored span would leave every copy writing into the first buffer.
struct Guarded {
    Bytes bytes;
    size_t size;
    std::span<uint8_t> span() { return {bytes.data() + kGuard, size}; }
};
Guarded MakeGuarded(size_t size, std::mt19937& rng) {
    Guarded g{Bytes(size + 2 * kGuard), size};
    for (auto& v : g.bytes) v = static_cast<uint8_t>(rng());
    return g;
}

// How the spans fall short of the counts, for the bounds.
struct Room {
    // Each entry after Exact upsets one bound at a time, so a failure names the limit that was not
    // respected. Where an operation has no alpha or ignores the count, that entry repeats Exact.
    const char* name;
    size_t srcShort, dstShort, alphaShort, countOver;
};
const Room kRooms[] = {{"Exact", 0, 0, 0, 0},
                       {"ShortSource", 3, 0, 0, 0},
                       {"ShortDestination", 0, 5, 0, 0},
                       {"ShortAlpha", 0, 0, 2, 0},
                       {"CountBeyondSpans", 0, 0, 0, 9}};

std::vector<size_t> Widths() {
    std::vector<size_t> w;
    // Every width up to 200 covers the possible tails after whole vector blocks; the larger ones
    // add long runs with and without a remainder.
    for (size_t i = 1; i <= 200; ++i) w.push_back(i);
    for (size_t i : {255u, 1000u, 4000u, 4097u}) w.push_back(i);
    return w;
}

// Subtraction that stops at 0. One Ga8 pixel has 2 source bytes, and taking 3 from them would
// otherwise wrap to a huge size; this is also how empty spans get tested.
size_t Less(size_t n, size_t by) { return n > by ? n - by : 0; }

TEST(ConvertRows, EveryFormatAndSetMatchesTheReferenceInAndOutOfPlace) {
    std::mt19937 rng(9);
    const std::vector<kernels::Table> tables = SupportedTables();
    for (const Format& f : kFormats)
        for (const Room& room : kRooms)
            for (size_t width : Widths()) {
                const Sizes want = SizesFor(f, width);
                const Sizes got{Less(want.src, room.srcShort), Less(want.dst, room.dstShort),
                                Less(want.alpha, room.alphaShort), want.count + room.countOver};
                const std::string at = std::string(f.name) + " " + room.name + " width " + std::to_string(width);
                Guarded src = MakeGuarded(got.src, rng), dst = MakeGuarded(got.dst, rng),
                        alpha = MakeGuarded(got.alpha, rng);
                // Copies taken before any conversion, so each result starts from the same
                // destination and guard bytes, and bytes left untouched compare equal.
                Guarded refDst = dst, refAlpha = alpha;
                Convert(nullptr, f, src.span(), refDst.span(), refAlpha.span(), got.count);

                // In place the row holds the source, with room to grow when widening.
                Guarded row = MakeGuarded(f.op == Op::Widen ? std::max(got.src, got.dst) : got.src, rng);
                // For widening the row is larger than the source, and what follows the copied
                // bytes stays random.
                std::copy_n(src.span().begin(), got.src, row.span().begin());
                Guarded refRow = row, refRowAlpha = alpha, activeRow = row, activeAlpha = alpha;
                ConvertInPlace(false, f, refRow.span(), refRowAlpha.span(), got.count);
                ConvertInPlace(true, f, activeRow.span(), activeAlpha.span(), got.count);
                ASSERT_EQ(refRow.bytes, activeRow.bytes) << at << ", in place, active set";
                ASSERT_EQ(refRowAlpha.bytes, activeAlpha.bytes) << at << ", in place, active set";
                // With short spans the two forms may rightly differ. The in-place call has no
                // destination bound of its own, and a widened row has random bytes where a
                // shortened source ends, which the count still covers.
                if (room.srcShort == 0 && room.dstShort == 0 && room.alphaShort == 0) {
                    // The destination's bytes lead the row in place.
                    const size_t n = std::min(got.dst, refRow.size);
                    ASSERT_TRUE(std::equal(refDst.span().begin(), refDst.span().begin() + n, refRow.span().begin()))
                        << at;
                    ASSERT_EQ(refAlpha.bytes, refRowAlpha.bytes) << at;
                }

                for (const kernels::Table& table : tables) {
                    const std::string in = std::string(kernels::SetName(table.set)) + ": " + at;
                    // Fresh copies for each set, since the previous one has already written its
                    // results.
                    Guarded d = dst, a = alpha;
                    Convert(&table, f, src.span(), d.span(), a.span(), got.count);
                    ASSERT_EQ(refDst.bytes, d.bytes) << in << ", out of place";
                    ASSERT_EQ(refAlpha.bytes, a.bytes) << in << ", out of place";
                    if (f.op == Op::Widen) continue;  // its two-span form wants the rows apart
                    Guarded r = row, ra = alpha;  // the same data span as source and destination
                    // Source and destination are the same bytes here, so a kernel that stores
                    // ahead of what it has yet to load would corrupt its own input. The result is
                    // held against the reference's one-span form.
                    Convert(&table, f, r.span(), r.span(), ra.span(), got.count);
                    ASSERT_EQ(refRow.bytes, r.bytes) << in << ", in place";
                    ASSERT_EQ(refRowAlpha.bytes, ra.bytes) << in << ", in place";
                }
            }
}

}  // namespace
