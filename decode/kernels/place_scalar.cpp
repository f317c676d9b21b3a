// The scalar reference of pass placement.
#include "decode/kernels/place.h"

namespace rowbytes {

namespace {

// The 64-bit counters let col step past a width near the 32-bit limit without wrapping back below
// it, which would keep the loop going.
template <unsigned Bits>
void PlaceSubByte(std::span<uint8_t> out, std::span<const uint8_t> pass, uint64_t first, uint64_t step,
                  uint64_t width, const uint8_t* table4) {
    constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
    for (uint64_t k = 0, col = first; col < width; ++k, col += step) {
        if (k / perByte >= pass.size() || col / perByte >= out.size()) return;
        // With 2-bit pixels, k = 5 reads byte 1 and shifts by 2 * (4 - 1 - 1) = 4, taking bits 5
        // and 4.
        unsigned v = (pass[k / perByte] >> (Bits * (perByte - 1 - k % perByte))) & mask;
        // Masking the mapped value keeps a table entry above 15 from spilling into the
        // neighbouring pixel.
        if (Bits == 4 && table4) v = table4[v] & mask;
        out[col / perByte] |= static_cast<uint8_t>(v << (Bits * (perByte - 1 - col % perByte)));
    }
}

void PlaceBytes(std::span<uint8_t> out, std::span<const uint8_t> pass, uint64_t first, uint64_t step,
                uint64_t width, uint64_t bytes, const uint8_t* table8) {
    for (uint64_t k = 0, col = first; col < width; ++k, col += step) {
        uint64_t src = k * bytes, dst = col * bytes;
        // Testing the whole pixel before the copy means none is ever written in part.
        if (src + bytes > pass.size() || dst + bytes > out.size()) return;
        for (uint64_t b = 0; b < bytes; ++b) out[dst + b] = table8 ? table8[pass[src + b]] : pass[src + b];
    }
}

}  // namespace

void PlacePassPixels(std::span<uint8_t> out, std::span<const uint8_t> pass, uint32_t pixelBits,
                     uint32_t firstColumn, uint32_t columnStep, uint32_t width, GammaMaps gamma) {
    // A zero step would never advance col, piling successive pixels onto one column.
    if (columnStep == 0) return;
    switch (pixelBits) {
        case 1: PlaceSubByte<1>(out, pass, firstColumn, columnStep, width, nullptr); break;
        case 2: PlaceSubByte<2>(out, pass, firstColumn, columnStep, width, nullptr); break;
        case 4: PlaceSubByte<4>(out, pass, firstColumn, columnStep, width, gamma.table4); break;
        default:
            // Zero is also a multiple of 8, so the lower bound is needed; sizes such as 0 or 12
            // write nothing.
            if (pixelBits >= 8 && pixelBits % 8 == 0)
                PlaceBytes(out, pass, firstColumn, columnStep, width, pixelBits / 8, gamma.table8);
            break;
    }
}

}  // namespace rowbytes

namespace kernels {

// The portable loops of place.cpp are every placement's fallback: no entry to fill.
void FillPlaceScalar(Table&) {}

}  // namespace kernels
