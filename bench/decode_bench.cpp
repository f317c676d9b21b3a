// Decoding the benchmark corpus (bench/make-corpus.sh) to rows in memory, in one
// process, with this filter driven as a host drives it and with the peer decoders;
// then a table of megapixels per second, each peer's time over ours, and peak heap.
//
//   decode_bench [google benchmark flags] [--corpus=DIR] [--icons=DIR] [--filter=PATH]
//                [--summary=FILE] [--no-verify] [--trace=IMAGE[,ROUNDS[,PAUSE_MS]]]
//
// --trace: no benchmark, but IMAGE decoded ROUNDS times (default 8) by each decoder in
// turn, PAUSE_MS apart (default 0), each filter decode on a new instance and pool as
// a new job has them (filter-kept: one pool for all), with the wall time, the
// process's user and system time, its minor page faults and the huge pages the
// system faulted in (/proc/vmstat thp_fault_alloc) of every decode.
//
// --icons: a batch of small files (bench/make-icons.sh), every one decoded in turn
// by one instance as a host does for a document full of small images, and again only
// those of at most 64 x 64; timed per file. --summary writes the figures the chart
// (bench/chart.py) draws.
//
// Decoders (the name after the image in each benchmark):
//   filter        libpngfilter.so loaded with dlopen: open, section, every row in one
//                 VwStreamRead call, close; the reference host's decompressing stream
//   host-inflate  that decompressing stream alone, read with the filter's row reads
//   filter-own    the filter as above, but its decompressing stream serves image data
//                 inflated before the run from memory: the filter's own work alone
//   libpng        png_read_row, 16-bit stripped to 8, no other transform
//   libspng       progressive row decode in the file's own format
//   stb_image     whole-image decode (it checks no checksum)
//   lodepng       whole-image decode in the file's own format
//   wuffs         whole-image decode in the pixel format it reports for the file
//   zlib          inflating the joined IDAT data into one buffer, no unfiltering
//   libdeflate    the same with libdeflate
//   PEER-nocheck  the peer with every checksum it lets a caller skip skipped: libpng
//                 and libspng chunk CRCs and Adler-32, lodepng both, wuffs its
//                 ignore-checksum quirk (the filter never reads a CRC, and the
//                 host's whole-image path checks the Adler-32, its cursors too)
// -stream: the filter and the host's stream with the whole-image budget at 0, as a
// host under a memory limit runs them.
// Peak heap: every malloc of the process is counted (the hook below) during one
// extra run of each benchmark; it is the most bytes live at once above the level at
// the start, so it includes the decoder's state, its buffers and, where a decoder
// makes one, the whole image.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libdeflate.h>
#include <lodepng.h>
#include <malloc.h>
#include <sys/resource.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter/abi.h"
#include "host/drive_rows.h"
#include "host/filter_api.h"
#include "host/inflate_pool.h"
#include "host/inflate_stream.h"
#include "host/streams.h"
#include "host/whole_inflate.h"
#include "bench/png_files.h"
#include "bench/wuffs_peer.h"
#include "tests/support/adam7_reads.h"

// ---- Heap counting: the process's malloc family, forwarded to glibc's ----
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace heap {
std::atomic<bool> counting{false};
std::atomic<int64_t> current{0};
std::atomic<int64_t> peak{0};
std::atomic<int64_t> allocs{0};

inline void Add(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return;
    int64_t now = current.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                  static_cast<int64_t>(malloc_usable_size(p));
    allocs.fetch_add(1, std::memory_order_relaxed);
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
inline void Sub(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return;
    current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace heap

// Blocks allocated before counting started and freed during it make `current` drop
// below the start; the peak is taken above the start level, so that only lowers it.
extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    heap::Add(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    heap::Add(p);
    return p;
}
void* realloc(void* old, size_t n) {
    heap::Sub(old);
    void* p = __libc_realloc(old, n);
    if (p)
        heap::Add(p);
    else if (n != 0)
        heap::Add(old);  // the old block stays
    return p;
}
void free(void* p) {
    heap::Sub(p);
    __libc_free(p);
}
void* memalign(size_t align, size_t n) {
    void* p = __libc_memalign(align, n);
    heap::Add(p);
    return p;
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
    void* p = memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n); }
}

namespace {

class HeapMeter : public benchmark::MemoryManager {
public:
    void Start() override {
        ResetWholeInflatePeak();
        wholeStart_ = WholeInflatePeakBytes();
        heap::current = 0;
        heap::peak = 0;
        heap::allocs = 0;
        heap::counting = true;
    }
    void Stop(Result& r) override {
        heap::counting = false;
        // The whole-image inflate maps its buffers; added to the malloc peak, as an
        // upper bound since the two peaks need not meet.
        r.max_bytes_used = heap::peak.load() + static_cast<int64_t>(WholeInflatePeakBytes() - wholeStart_);
        r.num_allocs = heap::allocs.load();
    }
    void Stop(Result* r) override { Stop(*r); }

private:
    uint64_t wholeStart_ = 0;
};

// ---- The corpus ----

struct Image : PngFile {
    std::vector<uint8_t> inflated;  // the decompressed image data, for filter-own
    std::vector<RowRead> reads;     // the filter's reads of the decompressed data
};

bool InflateOnce(Image& im) {
    im.reads = im.interlace ? InterlacedRowReads(im.width, im.height, im.bitsPerPixel)
                            : SequentialRowReads(im.width, im.height, im.bitsPerPixel);
    im.inflated.resize(im.inflatedSize);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d, im.idat.data(), im.idat.size(), im.inflated.data(), im.inflated.size(), &got);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && got == im.inflated.size();
}

std::vector<Image> LoadCorpus(const std::string& dir) { return LoadPngFiles<Image>(dir, "decode_bench", InflateOnce); }

// ---- A host stream over bytes the benchmark owns, so no run copies the file ----

struct BorrowedStream {
    HostIo io;  // first: the record's address is the stream
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
};

int32_t BorrowedClose(HostIo*) { return kIoOk; }
int32_t BorrowedRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    auto* s = reinterpret_cast<BorrowedStream*>(io);
    *delivered = 0;
    if (count == 0) return kIoOk;
    if (s->position >= s->size) return kIoEnd;
    uint32_t n = std::min(count, s->size - s->position);
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    *delivered = n;
    return kIoOk;
}
int32_t BorrowedSeek(HostIo* io, uint16_t mode, int32_t offset) {
    auto* s = reinterpret_cast<BorrowedStream*>(io);
    int64_t target = mode == kSeekAbsolute   ? int64_t{static_cast<uint32_t>(offset)}
                     : mode == kSeekRelative ? int64_t{s->position} + offset
                                             : -1;
    if (target < 0 || target > UINT32_MAX) return -1;
    s->position = static_cast<uint32_t>(target);
    return kIoOk;
}
int32_t BorrowedTell(HostIo* io, uint32_t* position) {
    *position = reinterpret_cast<BorrowedStream*>(io)->position;
    return kIoOk;
}

BorrowedStream Borrow(const std::vector<uint8_t>& bytes) {
    BorrowedStream s{};
    FillUnusedSlots(&s.io);
    s.io.close = BorrowedClose;
    s.io.read = BorrowedRead;
    s.io.seek = BorrowedSeek;
    s.io.tell = BorrowedTell;
    s.io.openDerived = HostOpenDerived;
    s.data = bytes.data();
    s.size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
    return s;
}

// filter-own: the decompressing stream is a borrowed stream over data inflated before
// the run, so the filter's time is its own work plus the host's copy of each row.
thread_local const std::vector<uint8_t>* preInflated = nullptr;

int32_t PreInflatedClose(HostIo* io) {
    delete reinterpret_cast<BorrowedStream*>(io);
    return kIoOk;
}
int32_t OpenPreInflated(HostIo** out, uint32_t kind, void* params, uint32_t one) {
    if (kind != kDerivedInflate || !preInflated || static_cast<InflatedStreamParams*>(params)->mode != kInflateModeImage)
        return HostOpenDerived(out, kind, params, one);
    auto* s = new BorrowedStream(Borrow(*preInflated));
    s->io.close = PreInflatedClose;
    *out = &s->io;
    return kIoOk;
}

// ---- The filter, through a host that registers only what a row reader needs ----

uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

struct BenchHost {
    uint32_t width = 0, bitsPerPixel = 0;
    uint64_t rows = 0;
    uint32_t bailOuts = 0;
    uint64_t touch = 0;
    // Verification only: rows hashed in libpng's layout (alpha interleaved again).
    bool hashing = false;
    uint64_t hash = kFnvStart;
    std::vector<uint8_t> joined;
};

BenchHost* HostOf(uint64_t u1) { return reinterpret_cast<BenchHost*>(u1); }

uint16_t OnBreak(uint16_t code, uint32_t, uint64_t, uint64_t) { return code == kBreakRowDone ? 0 : 1; }
void OnBailOut(uint32_t, uint64_t u1, uint64_t) { ++HostOf(u1)->bailOuts; }
void OnHeader(const BitmapHeader* h, uint64_t u1, uint64_t) {
    HostOf(u1)->width = h->width;
    HostOf(u1)->bitsPerPixel = h->bitsPerPixel;
    ExpectImageOfHeader(*h);
}
void OnRow(const uint8_t* row, uint64_t u1, uint64_t) {
    BenchHost* h = HostOf(u1);
    ++h->rows;
    h->touch += row[0];
    if (h->hashing) h->hash = Fnv(h->hash, row, (uint64_t{h->width} * h->bitsPerPixel + 7) / 8);
}
void OnAlphaRow(const uint8_t* row, const uint8_t* alpha, uint32_t, uint64_t u1, uint64_t) {
    BenchHost* h = HostOf(u1);
    ++h->rows;
    h->touch += row[0] + alpha[0];
    if (!h->hashing) return;
    uint32_t colour = h->bitsPerPixel / 8;  // bytes of colour per pixel in the delivered row
    h->joined.resize(size_t{h->width} * (colour + 1));
    uint8_t* out = h->joined.data();
    for (uint32_t x = 0; x < h->width; ++x) {
        for (uint32_t c = 0; c < colour; ++c) *out++ = row[x * colour + c];
        *out++ = alpha[x];
    }
    h->hash = Fnv(h->hash, h->joined.data(), h->joined.size());
}

template <typename Fn>
SoRoutine R(Fn f) {
    return reinterpret_cast<SoRoutine>(f);
}

struct FilterLib {
    FilterApi api;
    bool loaded = false;
    std::string error;
};
FilterLib& Filter() {
    static FilterLib lib;
    return lib;
}

class FilterInstanceHolder {
public:
    explicit FilterInstanceHolder(BenchHost* host) {
        const FilterApi& api = Filter().api;
        instance_ = api.allocProc();
        if (!instance_) return;
        uint64_t cell = 0;
        api.localUp(1, &cell, instance_);
        api.setSoRtn(kIdPutBreak, R(OnBreak), instance_);
        api.setSoRtn(kIdBailOut, R(OnBailOut), instance_);
        api.setSoRtn(kIdPutBitmapHeader, R(OnHeader), instance_);
        api.setSoRtn(kIdPutScanLine, R(OnRow), instance_);
        api.setSoRtn(kIdPutAlphaScanLine, R(OnAlphaRow), instance_);
        api.setUser(reinterpret_cast<uint64_t>(host), 0, instance_);
    }
    ~FilterInstanceHolder() {
        if (instance_) Filter().api.freeProc(instance_);
    }
    FilterInstance* get() const { return instance_; }

private:
    FilterInstance* instance_ = nullptr;
};

// One file through the filter. Empty string on success, else what went wrong.
std::string FilterDecode(const Image& im, FilterInstance* inst, BenchHost& host, bool ownWorkOnly = false) {
    const FilterApi& api = Filter().api;
    host.rows = 0;
    host.bailOuts = 0;
    BorrowedStream s = Borrow(im.file);
    preInflated = ownWorkOnly ? &im.inflated : nullptr;
    if (ownWorkOnly) s.io.openDerived = OpenPreInflated;
    // Every row in the one read call: the break routine never ends a call early.
    RowHooks hooks;
    hooks.rowCount = [&host] { return host.rows; };
    RowDriver driver(api, inst, std::move(hooks));
    StreamDrive drive;
    drive.rows.maxCalls = 1;
    driver.Run(&s.io, drive);
    if (driver.openStatus != kStatusOk) return "open refused (" + std::to_string(driver.openStatus) + ")";
    if (driver.sectionStatus != kStatusOk) return "section refused (" + std::to_string(driver.sectionStatus) + ")";
    if (host.bailOuts || host.rows != im.height)
        return std::to_string(host.rows) + " of " + std::to_string(im.height) + " rows";
    return {};
}

// ---- Peers ----

struct MemReader {
    const uint8_t* data;
    size_t size, at;
};
void PngReadMem(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    if (n > r->size - r->at) png_error(png, "read past end");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
}

// A 2-bit row in the filter's delivered layout, for the hash: each sample widened to
// 4 bits, high nibble first (grey values times 5, indices as they are).
void WidenTwoBit(const uint8_t* row, uint32_t width, bool grey, std::vector<uint8_t>& out) {
    out.assign((size_t{width} + 1) / 2, 0);
    for (uint32_t x = 0; x < width; ++x) {
        uint8_t v = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
        if (grey) v = static_cast<uint8_t>(v * 5);
        out[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
    }
}

// libpng, row by row. An interlaced image needs a buffer for the whole image, since
// libpng merges each pass into the rows it already wrote.
std::string LibpngDecode(const Image& im, uint64_t* hash, bool noCheck = false) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> buffer;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "libpng error";
    }
    MemReader rd{im.file.data(), im.file.size(), 0};
    png_set_read_fn(png, &rd, PngReadMem);
    if (noCheck) {
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#if defined(PNG_IGNORE_ADLER32) && defined(PNG_SET_OPTION_SUPPORTED)
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
    png_read_info(png, info);
    png_set_strip_16(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    uint64_t touch = 0;
    std::vector<uint8_t> wide;
    auto hashRow = [&](const uint8_t* row) {
        if (im.bitDepth != 2) return Fnv(*hash, row, rowBytes);
        WidenTwoBit(row, im.width, im.colorType == PNG_COLOR_TYPE_GRAY, wide);
        return Fnv(*hash, wide.data(), wide.size());
    };
    if (passes == 1) {
        buffer.resize(rowBytes);
        for (uint32_t y = 0; y < im.height; ++y) {
            png_read_row(png, buffer.data(), nullptr);
            touch += buffer[0];
            if (hash) *hash = hashRow(buffer.data());
        }
    } else {
        buffer.resize(rowBytes * im.height);
        for (int p = 0; p < passes; ++p)
            for (uint32_t y = 0; y < im.height; ++y) png_read_row(png, &buffer[rowBytes * y], nullptr);
        touch += buffer[0];
        for (uint32_t y = 0; hash && y < im.height; ++y) *hash = hashRow(&buffer[rowBytes * y]);
    }
    benchmark::DoNotOptimize(touch);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

std::string SpngDecode(const Image& im, uint64_t* hash, bool noCheck = false) {
    spng_ctx* ctx = spng_ctx_new(noCheck ? SPNG_CTX_IGNORE_ADLER32 : 0);
    if (!ctx) return "spng_ctx_new";
    if (noCheck) spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    std::string err;
    size_t size = 0;
    if (spng_set_png_buffer(ctx, im.file.data(), im.file.size()) || spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) ||
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) {
        spng_ctx_free(ctx);
        return "spng setup";
    }
    size_t rowBytes = size / im.height;
    // Interlaced rows come back pass by pass, each to its place in the whole image.
    std::vector<uint8_t> buffer(im.interlace ? size : rowBytes);
    uint64_t touch = 0;
    int r;
    do {
        spng_row_info ri{};
        if (spng_get_row_info(ctx, &ri)) break;
        uint8_t* out = im.interlace ? &buffer[rowBytes * ri.row_num] : buffer.data();
        r = spng_decode_row(ctx, out, rowBytes);
        touch += out[0];
        if (hash && !im.interlace && (r == 0 || r == SPNG_EOI)) *hash = Fnv(*hash, out, rowBytes);
    } while (r == 0);
    if (r != SPNG_EOI) err = std::string("spng: ") + spng_strerror(r);
    if (hash && im.interlace) *hash = Fnv(*hash, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(touch);
    spng_ctx_free(ctx);
    return err;
}

std::string StbDecode(const Image& im) {
    int w, h, n;
    stbi_uc* px = stbi_load_from_memory(im.file.data(), static_cast<int>(im.file.size()), &w, &h, &n, 0);
    if (!px) return "stb_image failed";
    benchmark::DoNotOptimize(px[0]);
    stbi_image_free(px);
    return {};
}

std::string LodepngDecode(const Image& im, bool noCheck = false) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.decoder.color_convert = 0;
    state.decoder.ignore_crc = noCheck;
    state.decoder.zlibsettings.ignore_adler32 = noCheck;
    unsigned char* out = nullptr;
    unsigned w, h;
    unsigned e = lodepng_decode(&out, &w, &h, &state, im.file.data(), im.file.size());
    if (out) benchmark::DoNotOptimize(out[0]);
    free(out);
    lodepng_state_cleanup(&state);
    return e ? std::string("lodepng: ") + lodepng_error_text(e) : std::string();
}

std::string WuffsDecode(const Image& im, bool noCheck = false) {
    uint8_t first = 0;
    const char* err = WuffsPeerDecode(im.file.data(), im.file.size(), noCheck, &first);
    benchmark::DoNotOptimize(first);
    return err ? std::string("wuffs: ") + err : std::string();
}

// One peer's decode of one file; `decoder` is a peer's name, without -nocheck.
std::string PeerDecode(const std::string& decoder, const Image& im, bool noCheck) {
    if (decoder == "libpng") return LibpngDecode(im, nullptr, noCheck);
    if (decoder == "libspng") return SpngDecode(im, nullptr, noCheck);
    if (decoder == "stb_image") return StbDecode(im);
    if (decoder == "lodepng") return LodepngDecode(im, noCheck);
    if (decoder == "wuffs") return WuffsDecode(im, noCheck);
    return "unknown decoder " + decoder;
}

std::string ZlibInflate(const Image& im, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "inflateInit";
    z.next_in = const_cast<Bytef*>(im.idat.data());
    z.avail_in = static_cast<uInt>(im.idat.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END ? std::string() : "zlib: " + std::to_string(r);
}

std::string DeflateInflate(const Image& im, std::vector<uint8_t>& out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    libdeflate_result r = libdeflate_zlib_decompress(d, im.idat.data(), im.idat.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && got == out.size() ? std::string() : "libdeflate: " + std::to_string(r);
}

// The decompressing stream as the filter reads it: an absolute seek and an exact read
// per stored row, in the filter's order.
std::string HostInflate(const Image& im, std::vector<uint8_t>& row) {
    BorrowedStream base = Borrow(im.idat);
    HostIo* io = OpenInflateStream(&base.io, kInflateModeImage);
    if (!io) return "no stream";
    std::string err;
    for (const RowRead& r : im.reads) {
        uint32_t got = 0;
        io->seek(io, kSeekAbsolute, static_cast<int32_t>(r.offset));
        if (io->read(io, row.data(), r.length, &got) != kIoOk || got != r.length) {
            err = "short read";
            break;
        }
    }
    benchmark::DoNotOptimize(row[0]);
    io->close(io);
    return err;
}

// ---- Benchmarks ----

// The -stream variants run with the whole-image inflate budget at 0: zlib cursors only.
const char* const kDecoders[] = {"filter",         "host-inflate", "filter-own",      "filter-stream",
                                 "host-inflate-stream", "libpng",  "libpng-nocheck",  "libspng",
                                 "libspng-nocheck", "stb_image",   "lodepng",         "lodepng-nocheck",
                                 "wuffs",          "wuffs-nocheck", "zlib",           "libdeflate"};
// The peers of the best-peer columns: with their checksums checked (stb_image checks
// none), and every decoder with them skipped where it lets a caller skip them.
const char* const kPeersChecked[] = {"libpng", "libspng", "stb_image", "lodepng", "wuffs"};
const char* const kPeersAny[] = {"libpng",    "libpng-nocheck",  "libspng", "libspng-nocheck", "stb_image",
                                 "lodepng",   "lodepng-nocheck", "wuffs",   "wuffs-nocheck"};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// Takes `tail` off `s` and says whether it was there.
bool Strip(std::string& s, const std::string& tail) {
    if (!EndsWith(s, tail)) return false;
    s.resize(s.size() - tail.size());
    return true;
}

uint64_t inflateBudget = 64ull << 20;

// The inflate pool of the filter's benchmarks: one for the whole run, as a host keeps
// one for an instance that decodes file after file, so the timed runs meet its
// buffers made, as every file of a job after its first does. A pool made for each of
// Google Benchmark's calls of a benchmark gave each its first decode in fresh memory,
// whose first touch costs anything from 4 to 132 ms for a 4000 x 3000 image on a
// virtual machine (--trace shows it, beside the peers that allocate a whole image for
// every decode). The heap-counting run takes a pool of its own, so that it counts the
// buffers it makes.
InflatePool& RunPool() {
    static InflatePool pool;
    return pool;
}

void Run(benchmark::State& state, const Image* im, std::string decoder) {
    InflatePool own;
    InflatePoolScope poolBound(heap::counting ? &own : &RunPool());
    std::string err;
    const bool streaming = Strip(decoder, "-stream");
    const bool noCheck = Strip(decoder, "-nocheck");
    SetWholeInflateBudget(streaming ? 0 : inflateBudget);
    if (decoder == "filter" || decoder == "filter-own") {
        if (!Filter().loaded) {
            state.SkipWithError(("filter not loaded: " + Filter().error).c_str());
            return;
        }
        BenchHost host;
        FilterInstanceHolder inst(&host);
        if (!inst.get()) {
            state.SkipWithError("VwAllocProc failed");
            return;
        }
        const bool own = decoder == "filter-own";
        for (auto _ : state)
            if (!(err = FilterDecode(*im, inst.get(), host, own)).empty()) break;
        benchmark::DoNotOptimize(host.touch);
    } else if (decoder == "host-inflate") {
        std::vector<uint8_t> row(im->reads.empty() ? 1 : std::max_element(im->reads.begin(), im->reads.end(), [](auto& a, auto& b) {
                                                          return a.length < b.length;
                                                      })->length);
        for (auto _ : state)
            if (!(err = HostInflate(*im, row)).empty()) break;
    } else if (decoder == "zlib" || decoder == "libdeflate") {
        for (auto _ : state) {
            // The output buffer is part of what a whole-buffer inflate costs.
            std::vector<uint8_t> out(im->inflatedSize);
            err = decoder == "zlib" ? ZlibInflate(*im, out) : DeflateInflate(*im, out);
            if (!err.empty()) break;
            benchmark::DoNotOptimize(out.data());
        }
    } else {
        for (auto _ : state)
            if (!(err = PeerDecode(decoder, *im, noCheck)).empty()) break;
    }
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * im->width * im->height);
}

// ---- Batches of small files ----

struct Batch {
    std::string name;
    std::vector<const Image*> images;
};

// The decoders of a batch; -stream with the whole-image inflate budget at 0.
const char* const kBatchDecoders[] = {"filter",          "filter-stream", "libpng",          "libpng-nocheck",
                                      "libspng",         "libspng-nocheck", "stb_image",     "lodepng",
                                      "lodepng-nocheck", "wuffs",         "wuffs-nocheck"};

// Every file of the batch in turn, the filter on one instance as a host keeps it.
void RunBatch(benchmark::State& state, const Batch* batch, const std::string& decoder) {
    InflatePool own;
    InflatePoolScope poolBound(heap::counting ? &own : &RunPool());
    std::string err;
    if (decoder == "filter" || decoder == "filter-stream") {
        if (!Filter().loaded) {
            state.SkipWithError(("filter not loaded: " + Filter().error).c_str());
            return;
        }
        SetWholeInflateBudget(decoder == "filter" ? inflateBudget : 0);
        BenchHost host;
        FilterInstanceHolder inst(&host);
        if (!inst.get()) {
            state.SkipWithError("VwAllocProc failed");
            return;
        }
        for (auto _ : state)
            for (const Image* im : batch->images)
                if (!(err = FilterDecode(*im, inst.get(), host)).empty()) break;
        benchmark::DoNotOptimize(host.touch);
    } else {
        std::string peer = decoder;
        const bool noCheck = Strip(peer, "-nocheck");
        for (auto _ : state)
            for (const Image* im : batch->images)
                if (!(err = PeerDecode(peer, *im, noCheck)).empty()) break;
    }
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch->images.size()));
}

// ---- Results and the table ----

struct Result {
    double seconds = NAN;  // per decode
    double peakBytes = NAN;
    double slowest = NAN;  // the slowest repetition's time per decode
    std::string error;
};
std::map<std::string, std::map<std::string, Result>> results;  // image -> decoder -> result
std::map<std::string, std::string> verifyNotes;              // image -> what verification found

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;  // decode/IMAGE/DECODER
            size_t slash = name.find('/'), slash2 = name.rfind('/');
            if (slash == std::string::npos || slash2 == slash) continue;
            if (run.run_type != Run::RT_Iteration) continue;
            Result& r = results[name.substr(slash + 1, slash2 - slash - 1)][name.substr(slash2 + 1)];
            if (run.error_occurred) {
                r.error = run.error_message;
                continue;
            }
            // With repetitions, the fastest one: other load on the machine only ever adds time.
            double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (std::isnan(r.seconds) || seconds < r.seconds) r.seconds = seconds;
            if (std::isnan(r.slowest) || seconds > r.slowest) r.slowest = seconds;
            if (run.memory_result) r.peakBytes = static_cast<double>(run.memory_result->max_bytes_used);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double GeoMean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double s = 0;
    for (double x : v) s += std::log(x);
    return std::exp(s / static_cast<double>(v.size()));
}

std::string Fmt(const char* f, double v) {
    if (std::isnan(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The fastest of `peers` on one image, or null.
const char* BestOf(std::map<std::string, Result>& r, const char* const* peers, size_t n) {
    const char* best = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (!std::isnan(r[peers[i]].seconds) && (!best || r[peers[i]].seconds < r[best].seconds)) best = peers[i];
    return best;
}

// Per image: the best peer's time over the filter's (whole-image and streaming), with
// the peers' checksums checked and skipped, and the streaming path over libpng.
void PrintBestPeerTable(const std::vector<Image const*>& ran) {
    std::printf("\n== The best peer's time over the filter's (below 1: the filter loses) ==\n");
    std::printf("%-34s %-16s %7s %7s   %-16s %7s %7s   %13s\n", "image", "best (checked)", "filter", "stream",
                "best (any)", "filter", "stream", "libpng/stream");
    std::vector<double> checked, any, checkedStream, anyStream, streamVsLibpng;
    std::vector<std::string> losing;
    for (const Image* imp : ran) {
        auto& r = results[imp->name];
        const char* on = BestOf(r, kPeersChecked, std::size(kPeersChecked));
        const char* off = BestOf(r, kPeersAny, std::size(kPeersAny));
        if (!on || !off) continue;
        const double f = r["filter"].seconds, fs = r["filter-stream"].seconds;
        const double a = r[on].seconds / f, b = r[on].seconds / fs, c = r[off].seconds / f, d = r[off].seconds / fs;
        const double l = r["libpng"].seconds / fs;
        std::printf("%-34s %-16s %7s %7s   %-16s %7s %7s   %13s\n", imp->name.c_str(), on, Fmt("%.2f", a).c_str(),
                    Fmt("%.2f", b).c_str(), off, Fmt("%.2f", c).c_str(), Fmt("%.2f", d).c_str(), Fmt("%.2f", l).c_str());
        checked.push_back(a), checkedStream.push_back(b), any.push_back(c), anyStream.push_back(d);
        streamVsLibpng.push_back(l);
        if (a < 1 || c < 1)
            losing.push_back(imp->name + " (" + Fmt("%.2f", a) + "x " + on + ", " + Fmt("%.2f", c) + "x " + off + ")");
    }
    std::printf("%-34s %-16s %7s %7s   %-16s %7s %7s   %13s\n", "geometric mean", "", Fmt("%.2f", GeoMean(checked)).c_str(),
                Fmt("%.2f", GeoMean(checkedStream)).c_str(), "", Fmt("%.2f", GeoMean(any)).c_str(),
                Fmt("%.2f", GeoMean(anyStream)).c_str(), Fmt("%.2f", GeoMean(streamVsLibpng)).c_str());
    std::printf("worst: %s checked, %s any; streaming over libpng %s (geometric mean)\n",
                Fmt("%.2f", checked.empty() ? NAN : *std::min_element(checked.begin(), checked.end())).c_str(),
                Fmt("%.2f", any.empty() ? NAN : *std::min_element(any.begin(), any.end())).c_str(),
                Fmt("%.2f", GeoMean(streamVsLibpng)).c_str());
    std::printf("filter slower than the best peer on %zu image(s)%s\n", losing.size(), losing.empty() ? "" : ":");
    for (const std::string& l : losing) std::printf("  %s\n", l.c_str());
}

// One own-work table: `ours` of each image against libpng's time beyond zlib's, with
// the geometric mean and the worst image.
template <typename Ours>
void PrintOwnWork(const std::vector<Image const*>& ran, const char* title, Ours ours) {
    std::printf("\n== %s ==\n", title);
    std::vector<double> ratios;
    double worst = 0;
    std::string worstName;
    for (const Image* imp : ran) {
        auto& r = results[imp->name];
        const double mine = ours(r) * 1e3, theirs = (r["libpng"].seconds - r["zlib"].seconds) * 1e3;
        std::printf("%-34s filter %8s  libpng %8s  ratio %6s\n", imp->name.c_str(), Fmt("%.2f", mine).c_str(),
                    Fmt("%.2f", theirs).c_str(), Fmt("%.2f", mine / theirs).c_str());
        if (mine > 0 && theirs > 0) {
            ratios.push_back(mine / theirs);
            if (mine / theirs > worst) worst = mine / theirs, worstName = imp->name;
        }
    }
    std::printf("%-34s %s (worst %s, %s)\n", "geometric mean ratio", Fmt("%.2f", GeoMean(ratios)).c_str(),
                Fmt("%.2f", worst).c_str(), worstName.c_str());
}

void PrintTable(const std::vector<Image>& all) {
    std::vector<Image const*> ran;
    for (const Image& im : all)
        if (results.count(im.name)) ran.push_back(&im);

    std::printf("\n== Decode speed: megapixels per second (higher is better) ==\n");
    std::printf("%-34s %6s", "image", "MP");
    for (const char* d : kDecoders) std::printf(" %12s", d);
    std::printf("\n");
    std::map<std::string, std::vector<double>> speeds, ratios;
    for (const Image* imp : ran) {
        const Image& im = *imp;
        std::printf("%-34s %6.2f", im.name.c_str(), im.megapixels());
        for (const char* d : kDecoders) {
            const Result& r = results[im.name][d];
            double mps = im.megapixels() / r.seconds;
            std::printf(" %12s", r.error.empty() ? Fmt("%.1f", mps).c_str() : "error");
            if (!std::isnan(mps)) speeds[d].push_back(mps);
        }
        std::printf("\n");
    }
    std::printf("%-34s %6s", "geometric mean", "");
    for (const char* d : kDecoders) std::printf(" %12s", Fmt("%.1f", GeoMean(speeds[d])).c_str());
    std::printf("\n");

    std::printf("\n== Each decoder's time over the filter's (above 1: the filter is faster) ==\n");
    std::printf("%-34s", "image");
    for (const char* d : kDecoders) std::printf(" %12s", d);
    std::printf("\n");
    for (const Image* imp : ran) {
        const Image& im = *imp;
        std::printf("%-34s", im.name.c_str());
        double ours = results[im.name]["filter"].seconds;
        for (const char* d : kDecoders) {
            double ratio = results[im.name][d].seconds / ours;
            std::printf(" %12s", Fmt("%.2f", ratio).c_str());
            if (!std::isnan(ratio)) ratios[d].push_back(ratio);
        }
        std::printf("\n");
    }
    std::printf("%-34s", "geometric mean");
    for (const char* d : kDecoders) std::printf(" %12s", Fmt("%.2f", GeoMean(ratios[d])).c_str());
    std::printf("\n");

    PrintBestPeerTable(ran);

    std::printf("\n== Peak heap while decoding, MiB ==\n");
    std::printf("%-34s %8s", "image", "raw MiB");
    for (const char* d : kDecoders) std::printf(" %12s", d);
    std::printf("\n");
    for (const Image* imp : ran) {
        const Image& im = *imp;
        std::printf("%-34s %8.1f", im.name.c_str(), double(im.inflatedSize) / (1 << 20));
        for (const char* d : kDecoders) std::printf(" %12s", Fmt("%.2f", results[im.name][d].peakBytes / (1 << 20)).c_str());
        std::printf("\n");
    }

    // The filter's own work: its time less the host's inflate, on either path, and with
    // the image data inflated before the run (nothing subtracted); libpng's beyond zlib.
    PrintOwnWork(ran, "Work beyond inflating, ms (filter - host-inflate vs libpng - zlib)",
                 [](auto& r) { return r["filter"].seconds - r["host-inflate"].seconds; });
    PrintOwnWork(ran, "Streaming work beyond inflating, ms (filter-stream - host-inflate-stream vs libpng - zlib)",
                 [](auto& r) { return r["filter-stream"].seconds - r["host-inflate-stream"].seconds; });
    PrintOwnWork(ran, "Own work with the image data already inflated, ms (filter-own vs libpng - zlib)",
                 [](auto& r) { return r["filter-own"].seconds; });

    std::printf("\n== Interlaced over non-interlaced, time per pixel ==\n");
    for (const Image* imp : ran) {
        const Image& im = *imp;
        const std::string tail = "-adam7";
        if (im.name.size() <= tail.size() || im.name.compare(im.name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string plain = im.name.substr(0, im.name.size() - tail.size());
        auto it = std::find_if(ran.begin(), ran.end(), [&](const Image* c) { return c->name == plain; });
        if (it == ran.end()) continue;
        std::printf("%-34s", plain.c_str());
        auto perPixel = [&](const Image& which, double seconds) { return seconds / which.megapixels(); };
        for (const char* d : {"filter", "filter-stream", "filter-own", "libpng", "libspng", "stb_image", "wuffs"}) {
            double a = perPixel(im, results[im.name][d].seconds), b = perPixel(**it, results[plain][d].seconds);
            std::printf("  %s %s", d, Fmt("%.2f", a / b).c_str());
        }
        // The filter's own work, its time less the host's inflate, on each path.
        for (const char* path : {"", "-stream"}) {
            auto own = [&](const std::string& name) {
                auto& r = results[name];
                return r[std::string("filter") + path].seconds - r[std::string("host-inflate") + path].seconds;
            };
            std::printf("  own%s %s", path, Fmt("%.2f", perPixel(im, own(im.name)) / perPixel(**it, own(plain))).c_str());
        }
        std::printf("\n");
    }

    // Each repetition is a new instance with a new inflate pool, as a new job has.
    std::printf("\n== Spread of one image's times within the run (slowest repetition / fastest) ==\n");
    const char* spreadOf[] = {"filter", "filter-stream", "libpng", "libspng", "stb_image", "lodepng", "wuffs"};
    std::printf("%-34s", "image");
    for (const char* d : spreadOf) std::printf(" %13s", d);
    std::printf("  %s\n", "filter's ms");
    for (const Image* imp : ran) {
        auto& r = results[imp->name];
        std::printf("%-34s", imp->name.c_str());
        for (const char* d : spreadOf) std::printf(" %13s", Fmt("%.2f", r[d].slowest / r[d].seconds).c_str());
        std::printf("  %s-%s\n", Fmt("%.2f", r["filter"].seconds * 1e3).c_str(), Fmt("%.2f", r["filter"].slowest * 1e3).c_str());
    }
    for (const auto& [image, note] : verifyNotes) std::printf("verify %s: %s\n", image.c_str(), note.c_str());
}

// Microseconds per file of each batch, each decoder's time over the filter's, and
// the filter's time above the fastest peer's.
void PrintBatchTable(const std::vector<Batch>& batches) {
    if (batches.empty()) return;
    std::printf("\n== Small files: microseconds per file (lower is better) ==\n");
    std::printf("%-22s %6s", "batch", "files");
    for (const char* d : kBatchDecoders) std::printf(" %13s", d);
    std::printf(" %13s %13s\n", "-best checked", "-best any");
    for (const Batch& b : batches) {
        const double files = static_cast<double>(b.images.size());
        auto& r = results[b.name];
        std::printf("%-22s %6zu", b.name.c_str(), b.images.size());
        for (const char* d : kBatchDecoders)
            std::printf(" %13s", r[d].error.empty() ? Fmt("%.2f", r[d].seconds / files * 1e6).c_str() : "error");
        // The filter's time above the fastest peer's, per file.
        for (auto [peers, n] : {std::pair{kPeersChecked, std::size(kPeersChecked)}, std::pair{kPeersAny, std::size(kPeersAny)}}) {
            const char* best = BestOf(r, peers, n);
            std::printf(" %13s", best ? Fmt("%+.2f", (r["filter"].seconds - r[best].seconds) / files * 1e6).c_str() : "-");
        }
        std::printf("\n");
        std::printf("%-22s %6s", "  time over filter's", "");
        for (const char* d : kBatchDecoders)
            std::printf(" %13s", Fmt("%.2f", results[b.name][d].seconds / results[b.name]["filter"].seconds).c_str());
        std::printf("\n");
    }
}

// What bench/chart.py draws: per decoder, the geometric mean of the large images'
// speed over libpng's, and each batch's microseconds per file.
void WriteSummary(const std::string& path, const std::vector<Image>& corpus, const std::vector<Batch>& batches) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "decode_bench: cannot write %s\n", path.c_str());
        return;
    }
    for (const char* d : kBatchDecoders) {
        std::vector<double> speedups;
        for (const Image& im : corpus) {
            auto found = results.find(im.name);
            if (found == results.end()) continue;
            const double s = found->second["libpng"].seconds / found->second[d].seconds;
            if (!std::isnan(s)) speedups.push_back(s);
        }
        if (!speedups.empty()) std::fprintf(f, "large\tall\t%s\t%.4f\n", d, GeoMean(speedups));
    }
    for (const Batch& b : batches)
        for (const char* d : kBatchDecoders) {
            const double us = results[b.name][d].seconds / static_cast<double>(b.images.size()) * 1e6;
            if (!std::isnan(us)) std::fprintf(f, "batch\t%s\t%s\t%.3f\n", b.name.c_str(), d, us);
        }
    std::fclose(f);
}

// Rows of the filter against libpng's (16-bit stripped, alpha interleaved again), and
// libspng's against libpng's where both give the same layout. On the run's pool, so
// that every page the benchmarks will write is written once before they are timed:
// Google Benchmark fixes the iteration count of every repetition of a benchmark by its
// first, and a first decode in pages new to the pool cost up to 2.6x the others.
void Verify(const std::vector<Image>& corpus) {
    InflatePoolScope poolBound(&RunPool());
    for (const Image& im : corpus) {
        uint64_t ref = kFnvStart;
        if (!LibpngDecode(im, &ref).empty()) {
            verifyNotes[im.name] = "libpng failed";
            continue;
        }
        if (im.bitDepth == 8 && !im.interlace) {
            uint64_t sp = kFnvStart;
            SpngDecode(im, &sp);
            if (sp != ref) verifyNotes[im.name] += "libspng rows differ from libpng's; ";
        }
        if (!Filter().loaded) continue;
        for (int path3 = 0; path3 < 3; ++path3) {
            const uint64_t budget = path3 == 1 ? 0 : inflateBudget;
            SetWholeInflateBudget(budget);
            BenchHost host;
            host.hashing = true;
            FilterInstanceHolder inst(&host);
            if (!inst.get()) continue;
            // libpng hashes an interlaced image whole; its rows in order are the same bytes.
            std::string err = FilterDecode(im, inst.get(), host, path3 == 2);
            std::string path = path3 == 0 ? "filter: " : path3 == 1 ? "filter-stream: " : "filter-own: ";
            if (!err.empty())
                verifyNotes[im.name] += path + err + "; ";
            else if (host.hash != ref)
                verifyNotes[im.name] += path + "rows differ from libpng's; ";
        }
    }
}

struct Usage {
    double wall = 0, user = 0, sys = 0;
    long faults = 0;
    long hugeFaults = 0;
};

long VmstatCounter(const char* name) {
    FILE* f = std::fopen("/proc/vmstat", "r");
    if (!f) return -1;
    char key[64];
    long value = -1, v;
    while (std::fscanf(f, "%63s %ld", key, &v) == 2)
        if (std::strcmp(key, name) == 0) value = v;
    std::fclose(f);
    return value;
}

Usage UsageNow() {
    Usage u;
    u.hugeFaults = VmstatCounter("thp_fault_alloc");
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    u.user = double(r.ru_utime.tv_sec) + r.ru_utime.tv_usec * 1e-6;
    u.sys = double(r.ru_stime.tv_sec) + r.ru_stime.tv_usec * 1e-6;
    u.faults = r.ru_minflt;
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return u;
}

int Trace(const std::vector<Image>& corpus, const std::string& spec) {
    const std::string name = spec.substr(0, spec.find(','));
    int rounds = 8, pauseMs = 0;
    if (spec.find(',') != std::string::npos) std::sscanf(spec.c_str() + spec.find(',') + 1, "%d,%d", &rounds, &pauseMs);
    auto found = std::find_if(corpus.begin(), corpus.end(), [&](const Image& im) { return im.name == name; });
    if (found == corpus.end() || !Filter().loaded) {
        std::fprintf(stderr, "decode_bench: no image %s in the corpus, or no filter\n", name.c_str());
        return 1;
    }
    const Image& im = *found;
    const char* decoders[] = {"filter", "filter-kept", "filter-stream", "libpng", "stb_image", "lodepng", "wuffs"};
    InflatePool kept;
    std::map<std::string, std::vector<double>> walls;
    std::printf("%-6s %-14s %9s %9s %9s %9s %6s\n", "round", "decoder", "wall ms", "user ms", "sys ms", "faults", "huge");
    for (int round = 0; round < rounds; ++round) {
        for (const std::string d : decoders) {
            std::string err;
            const Usage a = UsageNow();
            if (d.rfind("filter", 0) == 0) {
                InflatePool fresh;
                InflatePoolScope bound(d == "filter-kept" ? &kept : &fresh);
                SetWholeInflateBudget(d == "filter-stream" ? 0 : inflateBudget);
                BenchHost host;
                FilterInstanceHolder inst(&host);
                err = FilterDecode(im, inst.get(), host);
            } else {
                err = PeerDecode(d, im, false);
            }
            const Usage b = UsageNow();
            std::printf("%-6d %-14s %9.2f %9.2f %9.2f %9ld %6ld%s\n", round, d.c_str(), (b.wall - a.wall) * 1e3,
                        (b.user - a.user) * 1e3, (b.sys - a.sys) * 1e3, b.faults - a.faults, b.hugeFaults - a.hugeFaults,
                        err.empty() ? "" : ("  " + err).c_str());
            walls[d].push_back((b.wall - a.wall) * 1e3);
            if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
        }
    }
    std::printf("\n%-14s %9s %9s %9s\n", "decoder", "min ms", "max ms", "max/min");
    for (const std::string d : decoders) {
        auto [lo, hi] = std::minmax_element(walls[d].begin(), walls[d].end());
        std::printf("%-14s %9.2f %9.2f %9.2f\n", d.c_str(), *lo, *hi, *hi / *lo);
    }
    return 0;
}

std::string ExeDir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpusDir = ExeDir() + "/../bench-corpus";
    std::string filterPath = ExeDir() + "/libpngfilter.so";
    std::string iconsDir, summaryPath, trace;
    bool verify = true;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--corpus=", 0) == 0)
            corpusDir = a.substr(9);
        else if (a.rfind("--filter=", 0) == 0)
            filterPath = a.substr(9);
        else if (a.rfind("--icons=", 0) == 0)
            iconsDir = a.substr(8);
        else if (a.rfind("--summary=", 0) == 0)
            summaryPath = a.substr(10);
        else if (a.rfind("--inflate-budget=", 0) == 0)
            inflateBudget = std::stoull(a.substr(17));
        else if (a.rfind("--trace=", 0) == 0)
            trace = a.substr(8);
        else if (a == "--no-verify")
            verify = false;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());

    static std::vector<Image> corpus = LoadCorpus(corpusDir);
    if (corpus.empty()) {
        std::fprintf(stderr, "decode_bench: no PNG files in %s (run bench/make-corpus.sh)\n", corpusDir.c_str());
        return 1;
    }
    Filter().loaded = LoadFilterApi(filterPath, &Filter().api, &Filter().error);
    if (!Filter().loaded) std::fprintf(stderr, "decode_bench: %s\n", Filter().error.c_str());
    if (!trace.empty()) return Trace(corpus, trace);
    static std::vector<Image> icons = iconsDir.empty() ? std::vector<Image>() : LoadCorpus(iconsDir);
    if (!iconsDir.empty() && icons.empty()) {
        std::fprintf(stderr, "decode_bench: no PNG files in %s (run bench/make-icons.sh)\n", iconsDir.c_str());
        return 1;
    }
    static std::vector<Batch> batches;
    if (!icons.empty()) {
        Batch all{"icons", {}}, small{"icons-64x64", {}};
        for (const Image& im : icons) {
            all.images.push_back(&im);
            if (im.width <= 64 && im.height <= 64) small.images.push_back(&im);
        }
        batches.push_back(std::move(all));
        if (!small.images.empty()) batches.push_back(std::move(small));
    }
    if (verify) {
        Verify(corpus);
        Verify(icons);
    }

    for (const Image& im : corpus)
        for (const char* d : kDecoders) {
            std::string decoder = d;
            benchmark::RegisterBenchmark(("decode/" + im.name + "/" + decoder).c_str(),
                                         [&im, decoder](benchmark::State& s) { Run(s, &im, decoder); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    for (const Batch& b : batches)
        for (const char* d : kBatchDecoders) {
            std::string decoder = d;
            benchmark::RegisterBenchmark(("batch/" + b.name + "/" + decoder).c_str(),
                                         [&b, decoder](benchmark::State& s) { RunBatch(s, &b, decoder); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    HeapMeter meter;
    benchmark::RegisterMemoryManager(&meter);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::RegisterMemoryManager(nullptr);

    char cpu[256] = "unknown";
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "model name", 10) == 0) {
                const char* c = std::strchr(line, ':');
                if (c) std::snprintf(cpu, sizeof cpu, "%s", c + 2);
                cpu[std::strcspn(cpu, "\n")] = 0;
                break;
            }
        std::fclose(f);
    }
    std::printf("\nmachine: %s, %ld cpus; corpus %s (%zu images)\n", cpu, sysconf(_SC_NPROCESSORS_ONLN),
                corpusDir.c_str(), corpus.size());
    std::printf("host whole-image inflate budget: %.1f MiB (filter, host-inflate); 0 for the -stream columns\n",
                double(inflateBudget) / (1 << 20));
    if (!icons.empty()) std::printf("small files: %s (%zu images)\n", iconsDir.c_str(), icons.size());
    PrintTable(corpus);
    PrintBatchTable(batches);
    if (!summaryPath.empty()) WriteSummary(summaryPath, corpus, batches);
    benchmark::Shutdown();
    return 0;
}
