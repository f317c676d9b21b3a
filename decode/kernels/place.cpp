// Pass placement specialised by pixel size and column step; the table's kernels
// (place_sse2.cpp) do the whole blocks of the interleaving steps.
#include "decode/kernels/place.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "decode/kernels/cpu.h"

namespace {

// Gamma goes through a table pass into this much stack before placing, so the
// placing loops never look at a table.
constexpr size_t kChunkBytes = 4096;

// Pixels the reference places: it stops at the first column at or past `width`, or
// whose pixel either span cannot hold. `unitsPerByte` is pixels per byte for sub-byte
// pixels (then `unitBytes` is 1), else 1 with `unitBytes` the pixel's bytes.
uint64_t PlacedCount(uint64_t outSize, uint64_t passSize, uint64_t first, uint64_t step, uint64_t width,
                     uint64_t unitsPerByte, uint64_t unitBytes) {
    if (first >= width) return 0;
    uint64_t n = (width - 1 - first) / step + 1;
    n = std::min(n, passSize * unitsPerByte / unitBytes);
    const uint64_t outColumns = outSize * unitsPerByte / unitBytes;
    if (outColumns <= first) return 0;
    return std::min(n, (outColumns - 1 - first) / step + 1);
}

// ---- Pixels of whole bytes ----

template <size_t B, size_t S>
void CopyStrided(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t k = 0; k < n; ++k) std::memcpy(dst + k * S * B, src + k * B, B);
}

using StridedCopy = void (*)(uint8_t*, const uint8_t*, size_t);

template <size_t B>
StridedCopy CopyFor(uint32_t step) {
    switch (step) {
        case 1: return CopyStrided<B, 1>;
        case 2: return CopyStrided<B, 2>;
        case 4: return CopyStrided<B, 4>;
        case 8: return CopyStrided<B, 8>;
        default: return nullptr;
    }
}

StridedCopy CopyFor(uint32_t bytes, uint32_t step) {
    switch (bytes) {
        case 1: return CopyFor<1>(step);
        case 2: return CopyFor<2>(step);
        case 3: return CopyFor<3>(step);
        case 4: return CopyFor<4>(step);
        case 6: return CopyFor<6>(step);
        case 8: return CopyFor<8>(step);
        default: return nullptr;
    }
}

void MapBytes(uint8_t* to, const uint8_t* from, size_t n, const uint8_t* table) {
    for (size_t i = 0; i < n; ++i) to[i] = table[from[i]];
}

bool PlaceWholeBytes(const kernels::Table& table, std::span<uint8_t> out, std::span<const uint8_t> pass,
                     uint32_t bytes, uint32_t first, uint32_t step, uint32_t width, const uint8_t* table8) {
    const StridedCopy loop = CopyFor(bytes, step);
    if (!loop) return false;
    const uint64_t n = PlacedCount(out.size(), pass.size(), first, step, width, 1, bytes);
    if (n == 0) return true;
    uint8_t* dst = out.data() + uint64_t{first} * bytes;  // inside out: n > 0
    const uint8_t* src = pass.data();
    uint8_t* const end = out.data() + out.size();
    const kernels::CopyStepTwoFn kernel = step == 2 ? table.copyStepTwo[bytes - 1] : nullptr;
    auto copy = [&](uint8_t* to, const uint8_t* from, size_t m) {
        const size_t done = kernel ? kernel(to, from, m, static_cast<size_t>(end - to)) : 0;
        loop(to + done * step * bytes, from + done * bytes, m - done);
    };
    if (!table8) {
        copy(dst, src, n);
        return true;
    }
    uint8_t mapped[kChunkBytes];
    const size_t perChunk = kChunkBytes / bytes;
    for (uint64_t k = 0; k < n; k += perChunk) {
        const size_t m = static_cast<size_t>(std::min<uint64_t>(perChunk, n - k));
        const size_t length = m * bytes;
        const size_t done = table.mapBytes ? table.mapBytes(mapped, src + k * bytes, length, table8) : 0;
        MapBytes(mapped + done, src + k * bytes + done, length - done, table8);
        uint8_t* at = dst + k * step * bytes;
        copy(at, mapped, m);
    }
    return true;
}

// ---- Sub-byte pixels ----

// Spread[b][s][v]: the pixels of source byte v, b bits each, as they lie in the s
// output bytes they reach at a column step of s (first column 0), little-endian.
// A first column f moves every pixel right by f * b mod 8 bits inside its own byte.
constexpr uint64_t SpreadOf(unsigned bits, unsigned step, unsigned v) {
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    uint64_t word = 0;
    for (unsigned i = 0; i < perByte; ++i) {
        const uint64_t field = (v >> (bits * (perByte - 1 - i))) & mask;
        const unsigned offset = i * step * bits;  // bits from the group's first, most significant first
        word |= field << (8 * (offset / 8) + (8 - bits - offset % 8));
    }
    return word;
}

using SpreadTable = std::array<uint64_t, 256>;

constexpr SpreadTable MakeSpread(unsigned bits, unsigned step) {
    SpreadTable t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = SpreadOf(bits, step, v);
    return t;
}

constexpr unsigned BitsIndex(unsigned bits) { return bits == 1 ? 0 : bits == 2 ? 1 : 2; }
constexpr unsigned StepIndex(unsigned step) { return step == 2 ? 0 : step == 4 ? 1 : 2; }

constexpr std::array<std::array<SpreadTable, 3>, 3> kSpread = {{
    {MakeSpread(1, 2), MakeSpread(1, 4), MakeSpread(1, 8)},
    {MakeSpread(2, 2), MakeSpread(2, 4), MakeSpread(2, 8)},
    {MakeSpread(4, 2), MakeSpread(4, 4), MakeSpread(4, 8)},
}};

template <size_t S>
void SpreadBytes(uint8_t* dst, const uint8_t* src, size_t n, const SpreadTable& table, unsigned shift) {
    using Word = std::conditional_t<S == 2, uint16_t, std::conditional_t<S == 4, uint32_t, uint64_t>>;
    for (size_t j = 0; j < n; ++j) {
        Word w;
        std::memcpy(&w, dst + j * S, S);
        w |= static_cast<Word>(table[src[j]] >> shift);
        std::memcpy(dst + j * S, &w, S);
    }
}

void OrBytes(uint8_t* dst, const uint8_t* src, size_t n, const SpreadTable&, unsigned) {
    for (size_t j = 0; j < n; ++j) dst[j] |= src[j];
}

using Spreader = void (*)(uint8_t*, const uint8_t*, size_t, const SpreadTable&, unsigned);

void MapNibbles(uint8_t* to, const uint8_t* from, size_t n, const uint8_t* table4) {
    for (size_t i = 0; i < n; ++i)
        to[i] = static_cast<uint8_t>(((table4[from[i] >> 4] & 15u) << 4) | (table4[from[i] & 15u] & 15u));
}

template <unsigned Bits>
bool PlaceSubByte(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t first, uint32_t step,
                  uint32_t width, const uint8_t* table4) {
    constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
    Spreader spread;
    switch (step) {
        case 1: spread = OrBytes; break;
        case 2: spread = SpreadBytes<2>; break;
        case 4: spread = SpreadBytes<4>; break;
        case 8: spread = SpreadBytes<8>; break;
        default: return false;
    }
    // Each source byte lands in `step` whole output bytes only if the first column
    // lies inside the first step's columns; every pass's does.
    if (first >= step) return false;
    const uint64_t n = PlacedCount(out.size(), pass.size(), first, step, width, perByte, 1);
    if (n == 0) return true;
    const SpreadTable& table = kSpread[BitsIndex(Bits)][step == 1 ? 0 : StepIndex(step)];
    const uint64_t base = uint64_t{first} * Bits / 8;
    const unsigned shift = first * Bits % 8;
    // Whole source bytes whose output group lies inside `out`; the rest one by one.
    uint64_t groups = n / perByte;
    groups = std::min(groups, (out.size() - base) / step);  // base < out.size(): n > 0
    uint8_t* dst = out.data() + base;
    if (Bits == 4 && table4) {
        uint8_t mapped[kChunkBytes];
        for (uint64_t j = 0; j < groups; j += kChunkBytes) {
            const size_t m = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, groups - j));
            MapNibbles(mapped, pass.data() + j, m, table4);
            spread(dst + j * step, mapped, m, table, shift);
        }
    } else {
        spread(dst, pass.data(), groups, table, shift);
    }
    for (uint64_t k = groups * perByte, col = first + k * step; k < n; ++k, col += step) {
        unsigned v = (pass[k / perByte] >> (Bits * (perByte - 1 - k % perByte))) & mask;
        if (Bits == 4 && table4) v = table4[v] & mask;
        out[col / perByte] |= static_cast<uint8_t>(v << (Bits * (perByte - 1 - col % perByte)));
    }
    return true;
}

// ---- Even output rows written whole ----

// dst gets e[0], o[0], e[1], o[1], ...: nE + nO pixels of B bytes, nE = nO or nO + 1.
template <size_t B>
void Interleave(kernels::InterleaveFn kernel, uint8_t* dst, const uint8_t* e, const uint8_t* o, size_t nE, size_t nO) {
    size_t k = kernel ? kernel(dst, e, o, nO) : 0;
    for (; k < nO; ++k) {
        std::memcpy(dst + 2 * B * k, e + k * B, B);
        std::memcpy(dst + 2 * B * k + B, o + k * B, B);
    }
    if (nE > nO) std::memcpy(dst + 2 * B * nO, e + nO * B, B);
}

uint64_t PassPixels(uint32_t p, uint64_t width) {
    const adam7::Pass& g = adam7::kPasses[p];
    return width > g.firstColumn ? (width - g.firstColumn + g.columnStep - 1) / g.columnStep : 0;
}

// Output columns in chunks of kMergeColumns<B>, a multiple of 8: a chunk starting at a
// multiple of 8 meets the passes as an image of its own width would.
// 4096 bytes of output, so the passes' halves and quarters stay in 3 KiB of stack,
// while chunks that large merge much faster than small ones (bench/KERNELS.md).
template <size_t B>
constexpr uint64_t kMergeColumns = 4096 / B / 8 * 8;

template <size_t B>
void MergeChunks(const kernels::Table& table, uint8_t* out, uint32_t rowClass, const uint8_t* const pass[7],
                 uint64_t width) {
    const kernels::InterleaveFn kernel = table.interleave[B - 1];
    uint8_t evens[kMergeColumns<B> / 2 * B], quarters[kMergeColumns<B> / 4 * B];
    for (uint64_t c0 = 0; c0 < width; c0 += kMergeColumns<B>) {
        const uint64_t w = std::min(kMergeColumns<B>, width - c0);
        auto at = [&](uint32_t p) { return pass[p] ? pass[p] + (c0 / adam7::kPasses[p].columnStep) * B : nullptr; };
        uint8_t* dst = out + c0 * B;
        const uint8_t* even = evens;
        if (rowClass == 2 || rowClass == 6) {
            even = at(4);
        } else if (rowClass == 4) {
            Interleave<B>(kernel, evens, at(2), at(3), PassPixels(2, w), PassPixels(3, w));
        } else {
            Interleave<B>(kernel, quarters, at(0), at(1), PassPixels(0, w), PassPixels(1, w));
            Interleave<B>(kernel, evens, quarters, at(3), (w + 3) / 4, PassPixels(3, w));
        }
        Interleave<B>(kernel, dst, even, at(5), (w + 1) / 2, PassPixels(5, w));
    }
}

}  // namespace

bool MergeEvenRow(std::span<uint8_t> out, uint32_t row, const uint8_t* const pass[7], const uint32_t passBytes[7],
                  uint32_t pixelBytes, uint32_t width) {
    return MergeEvenRow(kernels::Active(), out, row, pass, passBytes, pixelBytes, width);
}

bool MergeEvenRow(const kernels::Table& table, std::span<uint8_t> out, uint32_t row, const uint8_t* const pass[7],
                  const uint32_t passBytes[7], uint32_t pixelBytes, uint32_t width) {
    if (row & 1) return false;
    if (out.size() != uint64_t{width} * pixelBytes) return false;
    const adam7::RowPasses passes = adam7::PassesForRow(row);
    for (uint32_t i = 0; i < passes.count; ++i) {
        const uint32_t p = passes.pass[i];
        const uint64_t pixels = PassPixels(p, width);
        if (passBytes[p] != pixels * pixelBytes || (pixels > 0 && !pass[p])) return false;
    }
    switch (pixelBytes) {
        case 1: MergeChunks<1>(table, out.data(), row & 7, pass, width); return true;
        case 2: MergeChunks<2>(table, out.data(), row & 7, pass, width); return true;
        case 3: MergeChunks<3>(table, out.data(), row & 7, pass, width); return true;
        case 4: MergeChunks<4>(table, out.data(), row & 7, pass, width); return true;
        case 6: MergeChunks<6>(table, out.data(), row & 7, pass, width); return true;
        case 8: MergeChunks<8>(table, out.data(), row & 7, pass, width); return true;
        default: return false;
    }
}

void PlacePassRow(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                  uint32_t firstColumn, uint32_t columnStep, uint32_t width, rowbytes::GammaMaps gamma) {
    PlacePassRow(kernels::Active(), out, pass, pixelBits, firstColumn, columnStep, width, gamma);
}

void PlacePassRow(const kernels::Table& table, std::span<uint8_t> out, std::span<const uint8_t> pass,
                  uint32_t pixelBits, uint32_t firstColumn, uint32_t columnStep, uint32_t width,
                  rowbytes::GammaMaps gamma) {
    bool placed = false;
    if constexpr (std::endian::native == std::endian::little) {
        switch (pixelBits) {
            case 1: placed = PlaceSubByte<1>(out, pass, firstColumn, columnStep, width, nullptr); break;
            case 2: placed = PlaceSubByte<2>(out, pass, firstColumn, columnStep, width, nullptr); break;
            case 4: placed = PlaceSubByte<4>(out, pass, firstColumn, columnStep, width, gamma.table4); break;
            default:
                if (pixelBits % 8 == 0)
                    placed = PlaceWholeBytes(table, out, pass, pixelBits / 8, firstColumn, columnStep, width,
                                             gamma.table8);
                break;
        }
    }
    if (!placed) rowbytes::PlacePassPixels(out, pass, pixelBits, firstColumn, columnStep, width, gamma);
}
