// Cost of the decompressing stream under row fetching: rows in order, and the seven
// Adam7 passes read side by side, against zlib inflating the whole buffer at once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "host/inflate_stream.h"
#include "host/streams.h"
#include "tests/support/adam7_reads.h"
#include "tests/support/sample_bytes.h"

namespace {

// `reads` holds offsets and lengths into `raw`, the uncompressed data, not into `compressed`.
struct Image {
    std::vector<uint8_t> raw;
    std::vector<uint8_t> compressed;
    std::vector<RowRead> reads;
};

Image MakeImage(uint32_t w, uint32_t h, bool interlaced, SampleKind kind) {
    Image im;
    im.reads = interlaced ? InterlacedRowReads(w, h, 24) : SequentialRowReads(w, h, 24);
    // Each row is a filter type byte and three bytes per pixel: 1600 x 1200 gives 1200 * 4801 =
    // 5,761,200 bytes. An interlaced image has its own total, as every pass has rows of its own.
    uint64_t size = interlaced ? Adam7Geometry(w, h, 24).totalBytes : uint64_t{h} * (w * 3 + 1);
    im.raw = SampleBytes(kind, size, w);
    uLongf zsize = compressBound(im.raw.size());
    im.compressed.resize(zsize);
    if (compress2(im.compressed.data(), &zsize, im.raw.data(), im.raw.size(), 6) != Z_OK)
        throw std::runtime_error("compress2");
    // compressBound gave the worst case; compress2 has put the real length in `zsize`, so the
    // unused tail is cut off here.
    im.compressed.resize(zsize);
    return im;
}

// Built on first use and kept until exit, so callers fetch it before their timing loop and
// compression is never timed. `kind` indexes the second dimension and must stay below 3.
const Image& Cached(bool interlaced, SampleKind kind) {
    static std::unique_ptr<Image> images[2][3];
    std::unique_ptr<Image>& slot = images[interlaced][static_cast<int>(kind)];
    if (!slot) slot = std::make_unique<Image>(MakeImage(1600, 1200, interlaced, kind));
    return *slot;
}

// Opening and closing the stream fall inside the timed loop, so each iteration pays for set-up as
// well as for the rows.
void RowFetch(benchmark::State& state, bool interlaced) {
    const Image& im = Cached(interlaced, static_cast<SampleKind>(state.range(0)));
    std::vector<uint8_t> row(64 * 1024);
    uint64_t inflated = 0;
    for (auto _ : state) {
        HostIo* base = OpenMemoryStream(im.compressed);
        HostIo* io = OpenInflateStream(base, kInflateModeImage);
        for (const RowRead& r : im.reads) {
            uint32_t got = 0;
            io->seek(io, kSeekAbsolute, static_cast<int32_t>(r.offset));
            if (io->read(io, row.data(), r.length, &got) != kIoOk || got != r.length) {
                state.SkipWithError("short row");
                // Leaves the row loop only, so both streams are still closed below.
                break;
            }
            benchmark::DoNotOptimize(row.data());
        }
        inflated += InflatedByteCount(io);
        // The inflating stream was opened over `base`, so it is closed first, after its count has
        // been read.
        io->close(io);
        CloseBaseStream(base);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * im.raw.size()));
    // 1.0 means as many bytes inflated as the image holds; 2.0 would mean twice that work.
    state.counters["inflated_per_byte"] =
        static_cast<double>(inflated) / static_cast<double>(state.iterations() * im.raw.size());
}

void Sequential(benchmark::State& state) { RowFetch(state, false); }
void Interlaced(benchmark::State& state) { RowFetch(state, true); }

// zlib inflating the whole datastream into one buffer: the floor for both.
void WholeBuffer(benchmark::State& state) {
    const Image& im = Cached(false, static_cast<SampleKind>(state.range(0)));
    std::vector<uint8_t> out(im.raw.size());
    for (auto _ : state) {
        // uncompress takes the capacity here and overwrites it with the length produced, so it is
        // set afresh each time.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, im.compressed.data(), im.compressed.size()) != Z_OK) {
            state.SkipWithError("uncompress");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * im.raw.size()));
    state.counters["inflated_per_byte"] = 1.0;
}

void Kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind");  // 0 random, 1 text, 2 image-like
    // Arrives as state.range(0), which is cast to SampleKind; more kinds need a larger array in
    // Cached.
    for (int k = 0; k < 3; ++k) b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(WholeBuffer)->Apply(Kinds);
BENCHMARK(Sequential)->Apply(Kinds);
BENCHMARK(Interlaced)->Apply(Kinds);

BENCHMARK_MAIN();
