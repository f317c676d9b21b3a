// The unfilter kernels this processor runs against libpng's, for owners of the
// hardware (on ARM, the NEON kernels against the libpng built for that machine):
// images of 4000 x 32 pixels at 1, 2, 3, 4, 6 and 8 bytes per pixel (grey, grey
// and alpha, RGB, RGBA at 8 bits; RGB and RGBA at 16), every row of one filter
// type, or each of a random type (mixed), over random bytes. The image data is
// stored uncompressed and libpng skips the CRC and Adler-32 checks, so what it does
// is little more than copying and unfiltering rows (png_read_row, no transforms);
// filter/... copies the same filtered rows and unfilters them in strips of 16 rows
// with the kernel table this processor runs (UnfilterStrip), as the decoder does.
// None rows time the copying alone on both sides.
//
// After the Google Benchmark output, a table: per case, both speeds in MB/s of
// image data, libpng's time over ours, and the same with each side's None time taken
// off first (the unfiltering alone). Run with --benchmark_repetitions=5: the
// fastest run of each counts.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/kernels/cpu.h"
#include "decode/kernels/unfilter.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWidth = 4000, kHeight = 32, kStripRows = 16;

struct Format {
    uint32_t bpp;
    int colorType, bitDepth;
    const char* name;
};
const Format kFormats[] = {
    {1, PNG_COLOR_TYPE_GRAY, 8, "grey8"},       {2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, "ga8"},
    {3, PNG_COLOR_TYPE_RGB, 8, "rgb8"},         {4, PNG_COLOR_TYPE_RGB_ALPHA, 8, "rgba8"},
    {6, PNG_COLOR_TYPE_RGB, 16, "rgb16"},       {8, PNG_COLOR_TYPE_RGB_ALPHA, 16, "rgba16"},
};
constexpr int kMixed = 5;  // each row a random type of Sub, Up, Average and Paeth
const char* const kTypeNames[] = {"none", "sub", "up", "average", "paeth", "mixed"};

// The filtered image data: each row its type byte, then its bytes.
Bytes FilteredRows(const Format& f, int type) {
    const size_t stride = size_t{kWidth} * f.bpp + 1;
    Bytes rows(stride * kHeight);
    std::mt19937 rng(7 * f.bpp + static_cast<unsigned>(type));
    for (size_t y = 0; y < kHeight; ++y) {
        rows[y * stride] = static_cast<uint8_t>(type == kMixed ? 1 + rng() % 4 : type);
        for (size_t i = 1; i < stride; ++i) rows[y * stride + i] = static_cast<uint8_t>(rng());
    }
    return rows;
}

void PutU32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void PutChunk(Bytes& out, const char* name, const Bytes& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    const size_t at = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// A PNG file of the rows, their zlib stream in stored blocks.
Bytes PngFile(const Format& f, const Bytes& rows) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutU32(ihdr, kWidth);
    PutU32(ihdr, kHeight);
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(f.bitDepth), static_cast<uint8_t>(f.colorType), 0, 0, 0});
    PutChunk(file, "IHDR", ihdr);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes idat(size);
    if (compress2(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 0) != Z_OK)
        throw std::runtime_error("compress2 failed");
    idat.resize(size);
    PutChunk(file, "IDAT", idat);
    PutChunk(file, "IEND", {});
    return file;
}

struct Reader {
    const Bytes* file;
    size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->file->size() - r->at) png_error(png, "read past the end");
    std::memcpy(out, r->file->data() + r->at, n);
    r->at += n;
}

// Every row of the file through png_read_row into one row buffer.
void DecodeWithLibpng(const Bytes& file, Bytes& row) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng failed");
    }
    Reader reader{&file};
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y) png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_Libpng(benchmark::State& state, const Format& f, int type) {
    const Bytes file = PngFile(f, FilteredRows(f, type));
    Bytes row(size_t{kWidth} * f.bpp);
    for (auto _ : state) {
        DecodeWithLibpng(file, row);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHeight * row.size()));
}

// The filtered rows copied in, then unfiltered in strips, each against the last
// row of the strip before.
void BM_Filter(benchmark::State& state, const Format& f, int type) {
    const Bytes stored = FilteredRows(f, type);
    const size_t length = size_t{kWidth} * f.bpp, stride = length + 1;
    Bytes work(stored.size());
    for (auto _ : state) {
        std::memcpy(work.data(), stored.data(), stored.size());
        for (uint32_t y = 0; y < kHeight; y += kStripRows) {
            const uint8_t* above = y ? work.data() + (y - 1) * stride + 1 : nullptr;
            UnfilterStrip(work.data() + y * stride, stride, std::min(kStripRows, kHeight - y), above, length, f.bpp);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHeight * length));
}

std::string Name(const char* side, const Format& f, int type) {
    return std::string(side) + "/" + kTypeNames[type] + "/" + f.name;
}

// The fastest run of each benchmark, in seconds per iteration, for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, added] = fastest_.emplace(run.run_name.function_name, t);
            if (!added) it->second = std::min(it->second, t);
        }
    }

    void PrintRatios() const {
        std::printf("\nkernels: %s; libpng %s; %u x %u pixels, fastest run of each\n",
                    kernels::SetName(kernels::ActiveSet()), png_get_libpng_ver(nullptr), kWidth, kHeight);
        std::printf("%-16s %12s %12s %10s %14s\n", "case", "libpng MB/s", "filter MB/s", "ratio", "ratio less None");
        for (const Format& f : kFormats) {
            const double bytes = double{kWidth} * kHeight * f.bpp;
            const double libpngNone = Time(Name("libpng", f, 0)), filterNone = Time(Name("filter", f, 0));
            for (int type = 1; type <= kMixed; ++type) {
                const double libpng = Time(Name("libpng", f, type)), filter = Time(Name("filter", f, type));
                if (libpng <= 0 || filter <= 0) continue;  // filtered out of this run
                std::printf("%-16s %12.0f %12.0f %9.2fx", (std::string(kTypeNames[type]) + "/" + f.name).c_str(),
                            bytes / libpng / 1e6, bytes / filter / 1e6, libpng / filter);
                if (libpngNone > 0 && filterNone > 0 && filter > filterNone)
                    std::printf(" %13.2fx", (libpng - libpngNone) / (filter - filterNone));
                std::printf("\n");
            }
        }
        std::printf("ratio: libpng's time over the filter's (above 1: the filter is faster)\n");
    }

private:
    double Time(const std::string& name) const {
        const auto it = fastest_.find(name);
        return it == fastest_.end() ? 0 : it->second;
    }
    std::map<std::string, double> fastest_;
};

void Register() {
    for (const Format& f : kFormats)
        for (int type = 0; type <= kMixed; ++type) {
            benchmark::RegisterBenchmark(Name("libpng", f, type).c_str(), BM_Libpng, f, type);
            benchmark::RegisterBenchmark(Name("filter", f, type).c_str(), BM_Filter, f, type);
        }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
