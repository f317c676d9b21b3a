// Reference decoder for the conformance tests: libpng reads the raw samples, and the
// transforms that the filter's delivery and the host's image assembler make are then
// applied here, written independently of both. The result is the RGBA8 image that a
// correct filter plus ImageAssembler must produce for the file.
//
// Transforms, in the order they happen to a sample:
// - 16-bit samples keep their high byte.
// - Interlaced images with a gAMA chunk whose q = (gamma + 5000) / 10000 lies in
//   1..40 map every byte of 8-bit-or-more samples (alpha too) through
//   floor(255 (i/255)^(12/q) + 0.5), and 4-bit grey through the 15-level form.
//   1- and 2-bit samples and palette indices are never mapped; non-interlaced images
//   never. The last gAMA before the first IDAT counts, read from the file's bytes,
//   because libpng would also take sRGB or reject values the filter uses as given.
// - Non-interlaced palette images of depth 2, 4 or 8 whose palette is shorter than
//   2^depth have indices beyond it clamped to the last entry; any other index beyond
//   the palette is opaque black.
// - Grey keys (depth up to 8) and 8-bit colour keys are compared with the delivered,
//   possibly gamma-mapped samples; the colour key uses the low bytes of the tRNS
//   samples. 16-bit keys are ignored: the delivered high bytes cannot carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OracleImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t interlace = 0;
    int gammaQ = 0;  // 1..40 when rows were gamma-mapped, else 0
    uint32_t paletteSize = 0;
    bool paletteTransparency = false;  // a tRNS chunk of a palette image
    bool hasKey = false;               // a tRNS chunk of a grey or truecolour image
    uint32_t keyGrey = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;  // its samples, 16 bits each
    // What the filter's own rules changed, so tests can say which rule a file meets.
    uint64_t keyedPixels = 0;         // made transparent by a grey or colour key
    uint64_t ignoredKeyMatches = 0;   // pixels equal to a 16-bit key, left opaque
    uint64_t clampedIndices = 0;      // replaced by the last palette entry
    uint64_t indicesBeyondPalette = 0;  // shown opaque black
    std::vector<uint8_t> rgba;        // width x height x 4
};

// False with a message when libpng refuses the file or it is over the size cap.
bool DecodeWithOracle(const std::string& path, OracleImage* out, std::string* error);
// The same for a file in memory.
bool DecodeBytesWithOracle(const std::vector<uint8_t>& file, OracleImage* out, std::string* error);

// q of a gAMA value, or 0 when it selects no table.
int GammaQ(uint32_t gamma);
uint8_t OracleGamma8(int q, uint8_t v);
uint8_t OracleGamma4(int q, uint8_t v);  // v in 0..15
