// Writes small crafted PNG files that reach the filter's less common paths (text and
// XMP chunks, split image data, palette repair, interlacing, widths whose row sizes
// overflow 32 bits), each followed by control bytes for the fuzz targets.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/png_builder.h"

namespace {

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The keyword that marks an XMP packet in an iTXt chunk, and its NUL.
Bytes XmpKeyword() {
    const unsigned char k[] = {0x58, 0x4D, 0x4C, 0x3A, 0x63, 0x6F, 0x6D, 0x2E, 0x61,
                               0x64, 0x6F, 0x62, 0x65, 0x2E, 0x78, 0x6D, 0x70, 0x00};
    return Bytes(k, k + sizeof k);
}

std::vector<Bytes> Pattern(uint32_t rows, uint32_t bytes, uint32_t seed) {
    std::vector<Bytes> out(rows, Bytes(bytes));
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < bytes; ++x) out[y][x] = static_cast<uint8_t>((x * 7 + y * 13 + seed) * 29);
    return out;
}

// Stored Adam7 data (row y of each pass filtered with types[y % types.size()]) of an
// image whose full rows would be `rows` of `bitsPerPixel`-bit pixels; the pixel
// values are a pattern.
Bytes Adam7(uint32_t w, uint32_t h, uint32_t bitsPerPixel, const std::vector<uint8_t>& types) {
    const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    Bytes out;
    for (int p = 0; p < 7; ++p) {
        uint32_t pw = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
        uint32_t ph = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (!pw || !ph) continue;
        Bytes rows = FilterRows(Pattern(ph, (pw * bitsPerPixel + 7) / 8, p), (bitsPerPixel + 7) / 8, types);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

struct Seed {
    std::string name;
    Bytes bytes;
    // A file for each kernel choice, on the hosts of Write (by number) in turn; no
    // choices: a file for each host, with the choices of KernelBits.
    std::vector<uint8_t> kernels = {};
    std::vector<int> hosts = {0, 1, 2};
};

// The kernel choice of the n-th file written (fuzz driver, KernelChoiceFrom): every
// instruction set in turn, each with every strip size over the files.
uint8_t KernelBits(int n) { return uint8_t((1 + n % 5) | ((n / 5) % 4) << 3); }

// Writes the seed's files; returns how many.
size_t Write(const std::string& dir, const Seed& s, int index) {
    // Three hosts: one row per call in raw-data XMP mode saving call 1, 1-byte reads
    // from byte 0 and a decompressor stepping back by relative seeks; all rows at once
    // in properties mode, inflated in one piece, with the option's break (so no rows)
    // and a second section, 7-byte reads from the image data on, failing late; two rows
    // per call, the file read twice on one instance, 3-byte reads from byte 0 and a
    // decompressor stepping back by absolute seeks.
    const Bytes trailers[3] = {{0x01, 0x01 | (1 << 3), 0x00, 0x00, 0x01 << 1},
                               {0x30, 0x02 | 0x04 | (3 << 3), 0x07, 0xF0, 0x01},
                               {0x42, 0x01 | (5 << 3), 0x03, 0x00, 0x02 << 1}};
    const size_t files = s.kernels.empty() ? s.hosts.size() : s.kernels.size();
    for (size_t i = 0; i < files; ++i) {
        Bytes trailer = trailers[s.hosts[i % s.hosts.size()]];
        trailer[4] = uint8_t(trailer[4] | (s.kernels.empty() ? KernelBits(3 * index + int(i)) : s.kernels[i]) << 3);
        std::string path = dir + "/" + s.name + "-" + static_cast<char>('a' + i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            continue;
        }
        std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        std::fwrite(trailer.data(), 1, trailer.size(), f);
        std::fclose(f);
    }
    return files;
}

// Between them the files of these seeds call every entry of every set's kernel table
// (decode/kernels/cpu.h), which scripts/fuzz-kernel-reach.sh --committed checks: each
// format whose rows meet an entry (the unfilter kernels and strips of each pixel size,
// the conversions, the pass placement with and without gamma), a file for each set.
void AddKernelSeeds(std::vector<Seed>& seeds) {
    // Choices 1 to 5 take every set of the architecture with the most (x86-64: Scalar to
    // AVX2; aarch64 has two, the other choices give its widest), all in 16-row strips, on
    // the two hosts that read rows.
    std::vector<uint8_t> sets;
    for (uint8_t set = 1; set <= 5; ++set) sets.push_back(uint8_t(set | 2 << 3));
    // Strips of 16 rows (decode/kernels/unfilter.cpp): the first holds each type once,
    // Average as a first row too, and costs too little for a mixed strip, so its rows go
    // through the row kernels; then 16 Paeth rows, the Paeth strips; then Paeth and
    // Average in turn, the mixed strips.
    std::vector<uint8_t> types = {3, 1, 2, 3, 4};
    types.resize(16, 1);
    types.resize(32, 4);
    for (int i = 0; i < 16; ++i) types.push_back(i % 2 ? 3 : 4);
    // Each format in the layouts where its rows meet a kernel: 2-bit samples widened,
    // 16-bit ones cut to 8, alpha split off, short palettes clamped (plain rows only),
    // passes merged or, with gamma, mapped and placed.
    enum : uint8_t { kPlain = 1, kAdam7 = 2, kAdam7Gamma = 4 };
    const struct {
        const char* name;
        uint8_t depth, colorType;
        uint32_t paletteEntries;  // fewer than the depth reaches: indices to clamp
        uint8_t layouts;
    } formats[] = {
        {"gray2", 2, 0, 0, kPlain},
        {"gray8", 8, 0, 0, kPlain | kAdam7 | kAdam7Gamma},
        {"gray16", 16, 0, 0, kPlain | kAdam7},
        {"ga8", 8, 4, 0, kPlain | kAdam7Gamma},
        {"rgb8", 8, 2, 0, kPlain | kAdam7 | kAdam7Gamma},
        {"rgba8", 8, 6, 0, kPlain | kAdam7},
        {"ga16", 16, 4, 0, kPlain | kAdam7Gamma},
        {"rgb16", 16, 2, 0, kPlain | kAdam7 | kAdam7Gamma},
        {"rgba16", 16, 6, 0, kPlain | kAdam7 | kAdam7Gamma},
        {"pal2", 2, 3, 3, kPlain | kAdam7},
        {"pal4", 4, 3, 11, kPlain},
        {"pal8", 8, 3, 200, kPlain | kAdam7},
    };
    for (const auto& f : formats) {
        const uint32_t channels = f.colorType == 2 ? 3 : f.colorType == 4 ? 2 : f.colorType == 6 ? 4 : 1;
        const uint32_t bits = channels * f.depth, pixelBytes = bits < 8 ? 1 : bits / 8;
        Bytes plte(3 * f.paletteEntries);
        for (size_t i = 0; i < plte.size(); ++i) plte[i] = static_cast<uint8_t>(i * 37);
        for (uint8_t layout : {kPlain, kAdam7, kAdam7Gamma}) {
            if (!(f.layouts & layout)) continue;
            // 37 pixels: whole blocks of the widest kernels and a tail; 17 rows: Adam7
            // with every pass.
            const uint32_t w = 37, h = layout == kPlain ? uint32_t(types.size()) : 17;
            PngBuilder b;
            b.Ihdr(w, h, f.depth, f.colorType, layout == kPlain ? 0 : 1);
            if (layout == kAdam7Gamma) b.Chunk("gAMA", Be32(45455));
            if (!plte.empty()) b.Chunk("PLTE", plte);
            b.Idat(layout == kPlain ? FilterRows(Pattern(h, (w * bits + 7) / 8, bits), pixelBytes, types)
                                    : Adam7(w, h, bits, types));
            const char* suffix = layout == kPlain ? "" : layout == kAdam7 ? "-adam7" : "-adam7-gamma";
            seeds.push_back({std::string("kernels-") + f.name + suffix, b.Iend().Build(), sets, {0, 2}});
        }
    }
}

}  // namespace

// Inputs of fuzz_differential, which builds its PNG from them: every colour type and
// depth, plain and interlaced, each with its own filter mix, palette, key and gamma.
void WriteDifferentialSeeds(const std::string& dir) {
    const int depthsOf[5] = {5, 2, 4, 2, 2};  // grey, RGB, palette, grey+alpha, RGBA
    int n = 0;
    for (int ct = 0; ct < 5; ++ct) {
        for (int d = 0; d < depthsOf[ct]; ++d) {
            for (int interlace = 0; interlace < 2; ++interlace) {
                const uint8_t flags = uint8_t(interlace | ((n % 8) << 1) | (n % 3 == 0 ? 0x10 : 0) |
                                              (n % 5 == 0 ? 0x20 : 0) | (n % 4 == 1 ? 0x80 : 0));
                Bytes b = {uint8_t(ct), uint8_t(d), uint8_t(5 + n % 13), uint8_t(3 + n % 11), flags,
                           uint8_t(n * 7 % 40), uint8_t(n * 37), KernelBits(n), uint8_t(n * 11), uint8_t(n * 13),
                           uint8_t(n)};
                for (int k = 0; k < 64; ++k) b.push_back(uint8_t(k * 31 + n * 17));
                std::string path = dir + "/" + std::to_string(ct) + "-" + std::to_string(d) + "-" +
                                   std::to_string(interlace);
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(b.data(), 1, b.size(), f);
                    std::fclose(f);
                }
                ++n;
            }
        }
    }
    std::printf("%d differential seeds\n", n);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [DIFFERENTIAL_OUTPUT_DIR]\n", argv[0]);
        return 2;
    }
    if (argc == 3) WriteDifferentialSeeds(argv[2]);
    std::vector<Seed> seeds;
    auto gray = [](uint8_t type) { return FilterRows(Pattern(8, 8, type), 1, type); };
    for (uint8_t t = 0; t <= 4; ++t)
        seeds.push_back({"gray8-filter" + std::to_string(t), PngBuilder().Ihdr(8, 8, 8, 0).Idat(gray(t)).Iend().Build()});

    Bytes split = Zlib(FilterRows(Pattern(6, 30, 3), 3, 4));
    {
        PngBuilder b;
        b.Ihdr(10, 6, 8, 2);
        size_t a = split.size() / 3;
        b.Chunk("IDAT", Bytes(split.begin(), split.begin() + a)).Chunk("IDAT", {});
        b.Chunk("IDAT", Bytes(split.begin() + a, split.end())).Iend();
        seeds.push_back({"rgb8-split-idat", b.Build()});
    }
    seeds.push_back({"rgba16-interlaced",
                     PngBuilder().Ihdr(9, 9, 16, 6, 1).Chunk("gAMA", Be32(45455)).Idat(Adam7(9, 9, 64, {4}), 40).Iend().Build()});
    seeds.push_back({"ga8-interlaced", PngBuilder().Ihdr(5, 7, 8, 4, 1).Idat(Adam7(5, 7, 16, {3})).Iend().Build()});
    seeds.push_back({"ga16", PngBuilder().Ihdr(4, 4, 16, 4).Idat(FilterRows(Pattern(4, 16, 1), 4, 2)).Iend().Build()});
    seeds.push_back({"gray2-interlaced-gamma",
                     PngBuilder().Ihdr(13, 11, 2, 0, 1).Chunk("gAMA", Be32(100000)).Idat(Adam7(13, 11, 2, {1})).Iend().Build()});
    seeds.push_back({"gray4-interlaced-gamma",
                     PngBuilder().Ihdr(6, 6, 4, 0, 1).Chunk("gAMA", Be32(220000)).Idat(Adam7(6, 6, 4, {2})).Iend().Build()});
    seeds.push_back({"gray16-trns-phys", PngBuilder()
                                             .Ihdr(3, 5, 16, 0)
                                             .Chunk("tRNS", {0x01, 0x02})
                                             .Chunk("pHYs", Cat({Be32(2835), Be32(11811), {1}}))
                                             .Idat(FilterRows(Pattern(5, 6, 2), 2, 3))
                                             .Iend()
                                             .Build()});
    {
        Bytes plte;
        for (int i = 0; i < 3 * 3; ++i) plte.push_back(static_cast<uint8_t>(i * 40));
        seeds.push_back({"pal2-clamp-trns", PngBuilder()
                                                .Ihdr(5, 3, 2, 3)
                                                .Chunk("PLTE", plte)
                                                .Chunk("tRNS", {0x00, 0x80})
                                                .Idat(FilterRows(Pattern(3, 2, 5), 1, 1))
                                                .Iend()
                                                .Build()});
        seeds.push_back({"pal2-interlaced", PngBuilder()
                                                .Ihdr(5, 3, 2, 3, 1)
                                                .Chunk("PLTE", plte)
                                                .Chunk("tRNS", Bytes(300, 0x40))
                                                .Idat(Adam7(5, 3, 2, {0}))
                                                .Iend()
                                                .Build()});
        Bytes big(256 * 3);
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
        seeds.push_back({"pal8-full", PngBuilder()
                                          .Ihdr(7, 4, 8, 3)
                                          .Chunk("PLTE", Bytes(big.begin(), big.begin() + 20 * 3))
                                          .Chunk("PLTE", big)
                                          .Chunk("tRNS", Bytes(200, 0x11))
                                          .Idat(FilterRows(Pattern(4, 7, 9), 1, 0))
                                          .Iend()
                                          .Build()});
        seeds.push_back({"pal4-clamp", PngBuilder()
                                           .Ihdr(9, 5, 4, 3)
                                           .Chunk("PLTE", Bytes(big.begin(), big.begin() + 4 * 3))
                                           .Idat(FilterRows(Pattern(5, 5, 4), 1, 3))
                                           .Iend()
                                           .Build()});
    }
    {
        Bytes keyword300(300, 'k');
        keyword300.push_back(0);
        Bytes bigText = Cat({Str("A"), {0}, Bytes(4999, 'x')});
        seeds.push_back({"text-chunks",
                         PngBuilder()
                             .Ihdr(4, 2, 1, 0)
                             .Chunk("tEXt", Cat({Str("Title"), {0}, Str("Hello"), {0, 0}, Str("tail")}))
                             .Chunk("tEXt", Str("NoSeparator"))
                             .Chunk("tEXt", Cat({keyword300, Str("text")}))
                             .Chunk("zTXt", Cat({Str("Comment"), {0, 0}, Zlib(Str(std::string(700, 'z')))}))
                             .Chunk("zTXt", Cat({Str("Bad"), {0, 1}, Str("junk")}))
                             .Chunk("iTXt", Cat({Str("Title"), {0, 0, 0}, Str("en"), {0}, Str("Titel"), {0}, Str("Hallo")}))
                             .Chunk("iTXt", Cat({Str("Zip"), {0, 1, 0}, Str("de"), {0}, {0}, Zlib(Str("komprimiert"))}))
                             .Chunk("tEXt", bigText)
                             .Idat(FilterRows(Pattern(2, 1, 0), 1, 0))
                             .Chunk("tEXt", Cat({Str("After"), {0}, Str("never seen")}))
                             .Iend()
                             .Build()});
    }
    {
        Bytes packet = Str("<?xpacket begin=''?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                           "<rdf:Description/></rdf:RDF><?xpacket end='w'?>");
        seeds.push_back({"xmp", PngBuilder()
                                    .Ihdr(3, 3, 8, 2)
                                    .Chunk("iTXt", Cat({XmpKeyword(), {0, 0}, Str("en"), {0}, Str("abc"), {0}, packet}))
                                    .Chunk("iTXt", Cat({XmpKeyword(), {0, 0}, {0}}))
                                    .Chunk("iTXt", Cat({XmpKeyword(), {0, 0, 0, 0}, {'p'}}))
                                    .Idat(FilterRows(Pattern(3, 9, 1), 3, 1))
                                    .Iend()
                                    .Build()});
    }
    // Widths whose row sizes wrap modulo 2^32: a filter that sizes buffers from the
    // wrapped value but walks `width` pixels writes far out of its buffers.
    seeds.push_back({"wrap-rgba16", PngBuilder().Ihdr(0x20000001, 2, 16, 6).Idat(FilterRows(Pattern(2, 8, 0), 8, 0)).Iend().Build()});
    seeds.push_back({"wrap-rgb8", PngBuilder().Ihdr(0x55555556, 2, 8, 2).Idat(FilterRows(Pattern(2, 2, 0), 1, 0)).Iend().Build()});
    seeds.push_back({"wrap-gray2-interlaced", PngBuilder().Ihdr(0x7FFFFFFF, 3, 2, 0, 1).Idat(Bytes(64, 0)).Iend().Build()});
    seeds.push_back({"tall-thin", PngBuilder().Ihdr(1, 3000, 1, 0).Idat(FilterRows(Pattern(3000, 1, 0), 1, 2)).Iend().Build()});
    seeds.push_back({"no-idat", PngBuilder().Ihdr(2, 2, 8, 0).Chunk("tEXt", Cat({Str("k"), {0}, Str("v")})).Iend().Build()});
    seeds.push_back({"truncated-rows", [] {
                         Bytes b = PngBuilder().Ihdr(16, 16, 8, 6).Idat(FilterRows(Pattern(16, 64, 7), 4, 4)).Build();
                         b.resize(b.size() - 30);
                         return b;
                     }()});

    // Tall enough for every strip kernel (decode/kernels/unfilter.cpp): runs of Paeth
    // rows at each pixel size, and mixes of types whose groups cost enough for the
    // mixed strips at 1, 2 and 4 bytes per pixel.
    {
        const struct {
            const char* name;
            uint8_t depth, colorType;
            uint32_t pixelBytes;
        } kinds[] = {{"gray8", 8, 0, 1}, {"gray16", 16, 0, 2}, {"rgb8", 8, 2, 3},
                     {"rgba8", 8, 6, 4}, {"rgb16", 16, 2, 6}, {"rgba16", 16, 6, 8}};
        const std::vector<uint8_t> mix = {4, 4, 3, 4, 1, 4, 4, 2, 3, 4, 4, 0, 4, 3, 4, 4, 1, 4, 3, 4};
        // The sets with strip kernels, for the two hosts that read rows: SSSE3 with
        // 16-row strips, SSE4.1 with 7 (AVX2, the library's choice, and 16 rows as
        // shipped come with every PNG file taken as it is).
        const std::vector<uint8_t> stripSets = {3 | 2 << 3, 5 | 3 << 3, 4 | 3 << 3};
        for (const auto& k : kinds) {
            const uint32_t w = 9, h = 20;
            const auto rows = Pattern(h, w * k.pixelBytes, k.pixelBytes);
            seeds.push_back({std::string(k.name) + "-paeth-rows",
                             PngBuilder().Ihdr(w, h, k.depth, k.colorType).Idat(FilterRows(rows, k.pixelBytes, 4)).Iend().Build(),
                             stripSets});
            seeds.push_back({std::string(k.name) + "-mixed-rows",
                             PngBuilder().Ihdr(w, h, k.depth, k.colorType).Idat(FilterRows(rows, k.pixelBytes, mix)).Iend().Build(),
                             stripSets});
        }
    }

    AddKernelSeeds(seeds);

    size_t files = 0;
    for (size_t i = 0; i < seeds.size(); ++i) files += Write(argv[1], seeds[i], int(i));
    std::printf("%zu seeds, %zu files\n", seeds.size(), files);
    return 0;
}
