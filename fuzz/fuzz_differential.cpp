// Fuzz bytes become a valid PNG (every colour type and depth, interlace, filter types
// per row, IDAT splits with empty chunks, PLTE, tRNS and gAMA variants), decoded by the
// filter through the fuzz driver's host and by the libpng oracle mapped onto the
// interface's layout; any difference in the assembled image is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "host/image_assembler.h"
#include "tests/support/filter_run.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/libpng_oracle.h"
#include "tests/support/png_builder.h"

namespace {

// Reads the fuzz bytes front to back; past the end every byte is 0.
class Source {
public:
    Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Below(uint32_t n) { return Byte() % n; }
    uint16_t Be16() { return uint16_t(Byte() << 8 | Byte()); }
    uint32_t Be32() { return uint32_t(Be16()) << 16 | Be16(); }
    // Pixel bytes: what is left of the input, over and over; a pattern when nothing is.
    uint8_t Pixel() {
        ++pixels_;
        if (pixelFrom_ >= size_) return uint8_t(pixels_ * 29 + (pixels_ >> 5) * 7);
        uint8_t b = data_[pixelFrom_ + pixelAt_];
        pixelAt_ = (pixelAt_ + 1) % (size_ - pixelFrom_);
        return b;
    }
    void StartPixels() { pixelFrom_ = at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    size_t pixelFrom_ = SIZE_MAX, pixelAt_ = 0;
    uint32_t pixels_ = 0;
};

struct Generated {
    Bytes file;
    std::string what;  // a line naming what was generated, for the finding
    uint8_t depth = 0;
    uint32_t height = 0;
    DecodeOptions host;
};

constexpr uint8_t kColourTypes[5] = {0, 2, 3, 4, 6};
uint32_t Channels(uint8_t ct) { return ct == 2 ? 3 : ct == 4 ? 2 : ct == 6 ? 4 : 1; }
std::vector<uint8_t> Depths(uint8_t ct) {
    if (ct == 0) return {1, 2, 4, 8, 16};
    if (ct == 3) return {1, 2, 4, 8};
    return {8, 16};
}

// Gamma values around the table's edges and common files' values.
uint32_t GammaValue(Source& in) {
    static const uint32_t kValues[] = {45455, 100000, 220000, 4999, 5000, 404999, 405000, 0, 0x7FFFFFFF, 0xFFFFEC77};
    uint8_t pick = in.Byte();
    if (pick < 160) return kValues[pick % std::size(kValues)];
    if (pick < 240) return uint32_t(pick - 160) * 10000 / 2 + in.Below(10000);
    return in.Be32();
}

// Every field of a byte of depth-bit indices taken modulo the palette's size.
uint8_t IndicesBelow(uint8_t b, uint8_t depth, uint32_t count) {
    if (depth == 8) return uint8_t(b % count);
    const uint32_t mask = (1u << depth) - 1;
    uint8_t out = 0;
    for (int shift = 8 - depth; shift >= 0; shift -= depth) out |= uint8_t((((b >> shift) & mask) % count) << shift);
    return out;
}

Generated Generate(const uint8_t* data, size_t size) {
    Source in(data, size);
    Generated g;
    const uint8_t ct = kColourTypes[in.Below(5)];
    const std::vector<uint8_t> depths = Depths(ct);
    const uint8_t depth = depths[in.Below(uint32_t(depths.size()))];
    const uint32_t width = 1 + in.Below(40), height = 1 + in.Below(40);
    const uint8_t flags = in.Byte();
    const bool interlace = flags & 1;
    const uint8_t filterMode = (flags >> 1) & 7;
    const bool gamma = flags & 0x10, secondGamma = flags & 0x20, suggestedPalette = flags & 0x40,
               transparency = flags & 0x80;
    const uint8_t zlibByte = in.Byte();
    const uint8_t hostByte = in.Byte();
    in.Byte();  // byte kDifferentialKernelByte:
    g.host.kernels = DifferentialKernelChoice(data, size);
    g.depth = depth;
    g.height = height;
    g.host.rowsPerCall = hostByte & 15;
    g.host.wholeImageInflate = hostByte & 0x10;
    g.host.saveSelector = hostByte >> 5;

    PngBuilder b;
    b.Ihdr(width, height, depth, ct, interlace ? 1 : 0);
    char line[256];
    std::snprintf(line, sizeof line, "colour type %u depth %u %ux%u%s filters %u kernels %s strips of %u rows", ct,
                  depth, width, height, interlace ? " interlaced" : "", filterMode,
                  g.host.kernels.set ? kernels::SetName(*g.host.kernels.set) : "chosen", g.host.kernels.stripRows);
    g.what = line;

    std::vector<uint8_t> firstPixel;  // the first pixel's stored bytes, for a key that matches
    uint32_t paletteCount = 0;
    if (ct == 3 || suggestedPalette) {
        const uint32_t most = ct == 3 ? 1u << depth : 256;
        paletteCount = 1 + in.Below(most);
        Bytes plte(paletteCount * 3);
        for (auto& v : plte) v = in.Byte();
        b.Chunk("PLTE", plte);
        g.what += " PLTE " + std::to_string(paletteCount);
    }
    if (gamma) {
        for (int k = 0; k < (secondGamma ? 2 : 1); ++k) {
            uint32_t v = GammaValue(in);
            b.Chunk("gAMA", Be32(v));
            g.what += " gAMA " + std::to_string(v);
        }
    }
    // Keys are drawn now and written after the first pixel is known.
    const uint8_t keyMode = in.Byte();
    const uint32_t keyRaw[3] = {in.Be16(), in.Be16(), in.Be16()};

    in.StartPixels();
    const uint32_t bitsPerPixel = Channels(ct) * depth;
    const uint32_t pixelBytes = std::max<uint32_t>(1, bitsPerPixel / 8);
    std::vector<uint8_t> types;
    if (filterMode <= 4) {
        types.push_back(filterMode);
    } else {
        // Per-row mixes: every type in turn from a varying start, or each row its own.
        for (uint32_t y = 0; y < height; ++y)
            types.push_back(filterMode == 5 ? uint8_t(in.Pixel() % 5) : uint8_t((y + filterMode) % 5));
    }
    const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    // The filter clamps indices beyond a short palette in place, before the row serves
    // as the next row's predictor; libpng's rows are unfiltered against the indices as
    // stored. The two agree only when no row is predicted from the one above, so with
    // Up, Average or Paeth in the mix every index stays within the palette.
    const bool clamps = ct == 3 && !interlace && depth >= 2 && paletteCount < (1u << depth);
    const bool fromAbove = std::any_of(types.begin(), types.end(), [](uint8_t t) { return t >= 2; });
    const bool keepIndicesInPalette = clamps && fromAbove;
    Bytes raw;
    for (int p = 0; p < (interlace ? 7 : 1); ++p) {
        const uint32_t pw = interlace ? (width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0) : width;
        const uint32_t ph = interlace ? (height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0) : height;
        if (!pw || !ph) continue;
        std::vector<Bytes> rows(ph, Bytes((uint64_t(pw) * bitsPerPixel + 7) / 8));
        for (auto& row : rows)
            for (auto& v : row) v = keepIndicesInPalette ? IndicesBelow(in.Pixel(), depth, paletteCount) : in.Pixel();
        if (firstPixel.empty()) firstPixel.assign(rows[0].begin(), rows[0].begin() + pixelBytes);
        std::vector<uint8_t> passTypes(types);
        std::rotate(passTypes.begin(), passTypes.begin() + p % passTypes.size(), passTypes.end());
        Bytes stored = FilterRows(rows, pixelBytes, passTypes);
        raw.insert(raw.end(), stored.begin(), stored.end());
    }

    // tRNS comes once the pixels are drawn, so that a key can match the first one.
    if (transparency && ct != 4 && ct != 6) {
        Bytes trns;
        const bool matchFirst = keyMode & 1;
        const uint32_t maxSample = (1u << depth) - 1;
        if (ct == 3) {
            trns.resize(keyMode % (paletteCount + 1));
            for (auto& v : trns) v = in.Pixel();
        } else if (ct == 0) {
            uint32_t key = keyRaw[0] & maxSample;
            if (matchFirst)
                key = depth == 16 ? uint32_t(firstPixel[0]) << 8 | firstPixel[1]
                                  : (firstPixel[0] >> (8 - std::min<int>(depth, 8))) & maxSample;
            trns = {uint8_t(key >> 8), uint8_t(key)};
        } else {
            for (int c = 0; c < 3; ++c) {
                uint32_t key = keyRaw[c] & maxSample;
                if (matchFirst)
                    key = depth == 16 ? uint32_t(firstPixel[2 * c]) << 8 | firstPixel[2 * c + 1] : firstPixel[c];
                trns.push_back(uint8_t(key >> 8));
                trns.push_back(uint8_t(key));
            }
        }
        b.Chunk("tRNS", trns);
        g.what += " tRNS " + std::to_string(trns.size());
    }

    // The zlib stream, cut into IDAT chunks: one, even pieces, or pieces of varying
    // size, with empty chunks among them; at most about 256 chunks.
    const Bytes z = Zlib(raw, zlibByte % 10);
    const uint8_t split = (zlibByte / 10) % 4;
    const size_t least = std::max<size_t>(1, z.size() / 256);
    g.what += " level " + std::to_string(zlibByte % 10) + " split " + std::to_string(split);
    if (split == 0) {
        b.Chunk("IDAT", z);
    } else {
        const size_t even = std::max<size_t>(least, 1 + in.Byte());
        for (size_t at = 0; at < z.size();) {
            const uint8_t k = in.Byte();
            if (split == 3 && (k & 0x80)) b.Chunk("IDAT", {});
            const size_t n = std::min(z.size() - at, split == 1 ? even : std::max<size_t>(least, 1 + (k & 0x3F)));
            b.Chunk("IDAT", Bytes(z.begin() + at, z.begin() + at + n));
            at += n;
        }
        if (split == 2) b.Chunk("IDAT", {});
    }
    b.Iend();
    g.file = b.Build();
    return g;
}

// The image a host assembles from what the filter delivered.
ImageAssembler Assemble(const DecodeResult& r, uint8_t depth) {
    AssemblerOptions o;
    o.fileBitDepth = depth;
    ImageAssembler image(o);
    for (const Event& e : r.sectionEvents) image.Add(e);
    for (const DeliveredRow& row : r.rows) {
        if (row.alpha)
            image.PutAlphaScanLine(row.row.data(), row.row.size(), row.alphaRow.data(), row.alphaRow.size(),
                                   row.format);
        else
            image.PutScanLine(row.row.data(), row.row.size());
    }
    image.Finish();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Generated g = Generate(data, size);
    std::vector<std::string> failures;
    OracleImage want;
    std::string error;
    if (!DecodeBytesWithOracle(g.file, &want, &error)) failures.push_back("libpng refused the generated file: " + error);

    DecodeResult got = DecodeFile(FuzzApi(), g.file, g.host);
    for (const auto& f : got.failures) failures.push_back("driver: " + f);
    if (got.openStatus != kStatusOk || got.sectionStatus != kStatusOk)
        failures.push_back("open " + std::to_string(got.openStatus) + ", section " + std::to_string(got.sectionStatus));
    if (got.bailedOut) failures.push_back("the filter bailed out");
    if (got.rows.size() != g.height)
        failures.push_back(std::to_string(got.rows.size()) + " rows of " + std::to_string(g.height));
    if (failures.empty()) {
        const ImageAssembler image = Assemble(got, g.depth);
        if (image.rowsRefused() != 0) failures.push_back("the assembler refused a row: " + image.error());
        const std::string diff = FirstDifference(image.pixels(), want.rgba, want.width);
        if (!diff.empty()) failures.push_back(diff);
    }
    if (!failures.empty()) {
        failures.push_back("generated: " + g.what);
        // FUZZ_WRITE_PNG=PATH keeps the generated file, for pnghost and peers.
        if (const char* path = std::getenv("FUZZ_WRITE_PNG")) {
            if (FILE* f = std::fopen(path, "wb")) {
                std::fwrite(g.file.data(), 1, g.file.size(), f);
                std::fclose(f);
            }
        }
    }
    AbortOnFailures("fuzz_differential", failures);
    return 0;
}
