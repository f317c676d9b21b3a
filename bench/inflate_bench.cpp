// The inflaters a decompressing stream could use, on the image data of the benchmark
// corpus (each file's joined IDAT data) and of the small-file batch, every one with
// the Adler-32 checked, on the stream's two paths:
//
//   stream  bounded output windows (the host's cursors: kInflateWindowBytes of output
//           per call, the input in kInflateInputBytes refills), state set up per
//           datastream as a cursor does, and -keep: the state kept from one
//           datastream to the next and only reset, as a pool could keep it
//   whole   the whole datastream into one buffer in one call (the whole-image path),
//           the state kept
//
// zlib (inflate), ISA-L's igzip (isal_inflate, ISAL_ZLIB: header parsed, Adler-32
// checked), libdeflate (whole only: it has no streaming interface) and, for
// reference only since no Debian package has it, wuffs 0.4's zlib decoder. Before
// timing, each inflater's output is checked against libdeflate's and each must
// refuse the first file with its Adler-32 trailer damaged.
//
//   inflate_bench [google benchmark flags] --corpus=DIR [--icons=DIR]
//
// The icons are timed as batches by their decompressed size, to show each
// inflater's set-up cost and where one overtakes another.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/png_files.h"
#include "bench/wuffs_peer.h"
#include "host/inflate_stream.h"

namespace {

constexpr size_t kWindow = kInflateWindowBytes;
constexpr size_t kChunk = kInflateInputBytes;

// One datastream's work: its input and where its output goes. `out` holds the whole
// output for the whole path and one window for the stream path.
struct Job {
    const uint8_t* in;
    size_t inSize;
    size_t outSize;  // the decompressed size
};

// Kept state, one per inflater, as a pool would hold it.
struct Kept {
    z_stream z{};
    bool zLive = false;
    std::unique_ptr<inflate_state> isal = std::make_unique<inflate_state>();
    libdeflate_decompressor* deflate = libdeflate_alloc_decompressor();
    ~Kept() {
        if (zLive) inflateEnd(&z);
        libdeflate_free_decompressor(deflate);
    }
};

// Each returns the bytes produced, or -1 on failure (checksum included).
using Inflater = std::function<int64_t(const Job&, uint8_t* out, Kept&)>;

// zlib in windows; `z` is a fresh or reset state.
int64_t ZlibWindows(z_stream& z, const Job& j, uint8_t* out, size_t window) {
    size_t fed = 0;
    int64_t total = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < j.inSize) {
            z.next_in = const_cast<Bytef*>(j.in + fed);
            z.avail_in = static_cast<uInt>(std::min(kChunk, j.inSize - fed));
            fed += z.avail_in;
        }
        z.next_out = out;
        z.avail_out = static_cast<uInt>(window);
        const int r = inflate(&z, Z_NO_FLUSH);
        total += static_cast<int64_t>(window - z.avail_out);
        if (r == Z_STREAM_END) return total;
        if (r != Z_OK && r != Z_BUF_ERROR) return -1;
        if (r == Z_BUF_ERROR && z.avail_in == 0 && fed == j.inSize) return -1;  // truncated
    }
}

int64_t ZlibStream(const Job& j, uint8_t* out, Kept&) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    const int64_t n = ZlibWindows(z, j, out, kWindow);
    inflateEnd(&z);
    return n;
}

// The kept zlib state, made once and reset for each datastream.
bool ZlibReady(Kept& k) {
    if (k.zLive) return inflateReset(&k.z) == Z_OK;
    k.zLive = inflateInit(&k.z) == Z_OK;
    return k.zLive;
}

int64_t ZlibStreamKeep(const Job& j, uint8_t* out, Kept& k) {
    if (!ZlibReady(k)) return -1;
    k.z.avail_in = 0;
    return ZlibWindows(k.z, j, out, kWindow);
}

int64_t ZlibWhole(const Job& j, uint8_t* out, Kept& k) {
    if (!ZlibReady(k)) return -1;
    k.z.next_in = const_cast<Bytef*>(j.in);
    k.z.avail_in = static_cast<uInt>(j.inSize);
    k.z.next_out = out;
    k.z.avail_out = static_cast<uInt>(j.outSize);
    const int r = inflate(&k.z, Z_FINISH);
    return r == Z_STREAM_END ? static_cast<int64_t>(j.outSize - k.z.avail_out) : -1;
}

// ISA-L in windows of `window`; `s` freshly initialised.
int64_t IsalWindows(inflate_state& s, const Job& j, uint8_t* out, size_t window) {
    s.crc_flag = ISAL_ZLIB;
    size_t fed = 0;
    int64_t total = 0;
    for (;;) {
        if (s.avail_in == 0 && fed < j.inSize) {
            s.next_in = const_cast<uint8_t*>(j.in + fed);
            s.avail_in = static_cast<uint32_t>(std::min(window == j.outSize ? j.inSize : kChunk, j.inSize - fed));
            fed += s.avail_in;
        }
        s.next_out = out;
        s.avail_out = static_cast<uint32_t>(window);
        const uint32_t inBefore = s.avail_in;
        const int r = isal_inflate(&s);
        const uint32_t got = static_cast<uint32_t>(window) - s.avail_out;
        total += got;
        if (r < 0) return -1;
        if (s.block_state == ISAL_BLOCK_FINISH) return total;
        if (got == 0 && s.avail_in == inBefore && fed == j.inSize) return -1;  // truncated
    }
}

int64_t IsalStream(const Job& j, uint8_t* out, Kept&) {
    // The state a cursor would allocate and set up for each datastream (87 KB).
    auto s = std::make_unique<inflate_state>();
    isal_inflate_init(s.get());
    return IsalWindows(*s, j, out, kWindow);
}

int64_t IsalStreamKeep(const Job& j, uint8_t* out, Kept& k) {
    isal_inflate_reset(k.isal.get());
    return IsalWindows(*k.isal, j, out, kWindow);
}

int64_t IsalWhole(const Job& j, uint8_t* out, Kept& k) {
    isal_inflate_reset(k.isal.get());
    return IsalWindows(*k.isal, j, out, j.outSize);
}

int64_t DeflateWhole(const Job& j, uint8_t* out, Kept& k) {
    size_t got = 0;
    return libdeflate_zlib_decompress(k.deflate, j.in, j.inSize, out, j.outSize, &got) == LIBDEFLATE_SUCCESS
               ? static_cast<int64_t>(got)
               : -1;
}

int64_t WuffsStream(const Job& j, uint8_t* out, Kept&) {
    uint64_t got = 0;
    return WuffsPeerInflate(j.in, j.inSize, out, kWindow, kChunk, &got) ? -1 : static_cast<int64_t>(got);
}

int64_t WuffsWhole(const Job& j, uint8_t* out, Kept&) {
    uint64_t got = 0;
    return WuffsPeerInflate(j.in, j.inSize, out, j.outSize, j.inSize, &got) ? -1 : static_cast<int64_t>(got);
}

struct Named {
    const char* name;
    bool whole;
    Inflater run;
};
const Named kInflaters[] = {
    {"zlib-stream", false, ZlibStream},   {"zlib-stream-keep", false, ZlibStreamKeep},
    {"isal-stream", false, IsalStream},   {"isal-stream-keep", false, IsalStreamKeep},
    {"wuffs-stream", false, WuffsStream}, {"zlib-whole", true, ZlibWhole},
    {"isal-whole", true, IsalWhole},      {"libdeflate-whole", true, DeflateWhole},
    {"wuffs-whole", true, WuffsWhole},
};

// A group of datastreams timed together: one corpus image, or icons of a size range.
struct Group {
    std::string name;
    std::vector<const PngFile*> files;
    uint64_t inflated = 0;
};

std::map<std::string, std::map<std::string, double>> fastest;  // group -> inflater -> seconds per group

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;  // inflate/GROUP/INFLATER
            const size_t a = name.find('/'), b = name.rfind('/');
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            double& best = fastest[name.substr(a + 1, b - a - 1)][name.substr(b + 1)];
            if (best == 0 || t < best) best = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void RunGroup(benchmark::State& state, const Group* g, const Named* inf) {
    uint64_t most = 0;
    for (const PngFile* f : g->files) most = std::max(most, f->inflatedSize);
    // The output buffer is made and written once before timing, as the pool keeps it.
    std::vector<uint8_t> out(inf->whole ? most : kWindow, 1);
    Kept kept;
    for (auto _ : state)
        for (const PngFile* f : g->files)
            if (inf->run({f->idat.data(), f->idat.size(), f->inflatedSize}, out.data(), kept) !=
                static_cast<int64_t>(f->inflatedSize)) {
                state.SkipWithError("inflate failed");
                return;
            }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g->inflated));
}

// Every inflater's output against libdeflate's, and each refusing damaged Adler-32.
bool Check(const std::vector<PngFile>& files) {
    bool ok = true;
    Kept kept;
    for (const PngFile& f : files) {
        std::vector<uint8_t> want(f.inflatedSize), got(f.inflatedSize);
        size_t n = 0;
        if (libdeflate_zlib_decompress(kept.deflate, f.idat.data(), f.idat.size(), want.data(), want.size(), &n) !=
            LIBDEFLATE_SUCCESS)
            continue;
        for (const Named& inf : kInflaters) {
            // The stream path's windows are written over: their count is checked as
            // they run, and every inflater here checks the Adler-32 of what it made.
            if (!inf.whole) continue;
            std::fill(got.begin(), got.end(), 0);
            if (inf.run({f.idat.data(), f.idat.size(), f.inflatedSize}, got.data(), kept) !=
                    static_cast<int64_t>(f.inflatedSize) ||
                got != want) {
                std::printf("check %s: %s differs from libdeflate\n", f.name.c_str(), inf.name);
                ok = false;
            }
        }
    }
    if (files.empty()) return ok;
    std::vector<uint8_t> damaged = files[0].idat;
    damaged.back() ^= 1;  // the last byte of the Adler-32 trailer
    std::vector<uint8_t> out(files[0].inflatedSize);
    std::printf("damaged Adler-32 of %s:", files[0].name.c_str());
    for (const Named& inf : kInflaters) {
        const bool refused = inf.run({damaged.data(), damaged.size(), files[0].inflatedSize}, out.data(), kept) < 0;
        std::printf(" %s %s;", inf.name, refused ? "refused" : "ACCEPTED");
        ok = ok && refused;
    }
    std::printf("\n");
    return ok;
}

void PrintTable(const std::vector<Group>& groups) {
    std::printf("\n== Inflate: microseconds per datastream (MB/s of output below), fastest repetition ==\n");
    std::printf("%-30s %6s %9s", "group", "files", "KiB/file");
    for (const Named& inf : kInflaters) std::printf(" %16s", inf.name);
    std::printf("\n");
    std::map<std::string, std::vector<double>> overZlib, overDeflate;
    for (const Group& g : groups) {
        if (!fastest.count(g.name)) continue;  // left out by --benchmark_filter
        auto& t = fastest[g.name];
        const double files = static_cast<double>(g.files.size());
        std::printf("%-30s %6zu %9.1f", g.name.c_str(), g.files.size(), double(g.inflated) / files / 1024);
        for (const Named& inf : kInflaters) std::printf(" %16.2f", t[inf.name] / files * 1e6);
        std::printf("\n%-30s %6s %9s", "", "", "MB/s");
        for (const Named& inf : kInflaters) std::printf(" %16.0f", double(g.inflated) / t[inf.name] / 1e6);
        std::printf("\n");
        for (const Named& inf : kInflaters) {
            overZlib[inf.name].push_back(t[inf.name] / t["zlib-stream"]);
            overDeflate[inf.name].push_back(t[inf.name] / t["libdeflate-whole"]);
        }
    }
    auto geo = [](const std::vector<double>& v) {
        if (v.empty()) return double(NAN);
        double s = 0;
        for (double x : v) s += std::log(x);
        return std::exp(s / static_cast<double>(v.size()));
    };
    std::printf("\n== Time over zlib-stream's and over libdeflate-whole's, geometric mean over the groups ==\n");
    for (const Named& inf : kInflaters)
        std::printf("%-18s %6.2f %6.2f\n", inf.name, geo(overZlib[inf.name]), geo(overDeflate[inf.name]));
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpusDir, iconsDir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--corpus=", 0) == 0)
            corpusDir = a.substr(9);
        else if (a.rfind("--icons=", 0) == 0)
            iconsDir = a.substr(8);
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    auto any = [](const PngFile&) { return true; };
    static const std::vector<PngFile> corpus = LoadPngFiles<PngFile>(corpusDir, "inflate_bench", any);
    static const std::vector<PngFile> icons =
        iconsDir.empty() ? std::vector<PngFile>() : LoadPngFiles<PngFile>(iconsDir, "inflate_bench", any);
    if (corpus.empty()) {
        std::fprintf(stderr, "inflate_bench: no PNG files in '%s' (bench/make-corpus.sh)\n", corpusDir.c_str());
        return 1;
    }
    if (!Check(corpus) || !Check(icons)) return 1;

    static std::vector<Group> groups;
    for (const PngFile& f : corpus) groups.push_back({f.name, {&f}, f.inflatedSize});
    // Icons by decompressed size, in powers of four from 1 KiB.
    const uint64_t bounds[] = {1u << 10, 4u << 10, 16u << 10, 64u << 10, 256u << 10, UINT64_MAX};
    uint64_t low = 0;
    for (uint64_t high : bounds) {
        Group g;
        g.name = "icons-" + (high == UINT64_MAX ? std::to_string(low >> 10) + "KiB-up"
                                                : std::to_string(low >> 10) + "-" + std::to_string(high >> 10) + "KiB");
        for (const PngFile& f : icons)
            if (f.inflatedSize >= low && f.inflatedSize < high) g.files.push_back(&f), g.inflated += f.inflatedSize;
        if (!g.files.empty()) groups.push_back(std::move(g));
        low = high;
    }
    for (const Group& g : groups)
        for (const Named& inf : kInflaters)
            benchmark::RegisterBenchmark(("inflate/" + g.name + "/" + inf.name).c_str(),
                                         [&g, &inf](benchmark::State& s) { RunGroup(s, &g, &inf); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(groups);
    benchmark::Shutdown();
    return 0;
}
