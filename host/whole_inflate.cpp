/*
 * Inflates a complete zlib stream with a single libdeflate call. InflateWhole reads the base into
 * one pool region, decompresses into a second and passes that one to the caller in a WholeImage,
 * which must go back through FreeWhole with the same InflateMemory. Process-wide atomics keep the
 * budget setting and the live and peak byte counts.
 */
#include "host/whole_inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>

#include "host/inflate_pool.h"
#include "host/inflate_stream.h"

namespace {

std::atomic<uint64_t> budget{0};
std::atomic<uint64_t> liveBytes{0};
std::atomic<uint64_t> peakBytes{0};

constexpr uint64_t kPositionLimit = UINT32_MAX;
constexpr uint64_t kReadBytes = 1u << 20;

// A negative delta wraps to a large unsigned value, and adding that modulo 2^64 subtracts. When
// another thread changes the peak first, the exchange reloads seen, and the loop stops once the
// stored peak is at least now.
void Hold(int64_t delta) {
    uint64_t now = liveBytes.fetch_add(static_cast<uint64_t>(delta)) + static_cast<uint64_t>(delta);
    uint64_t seen = peakBytes.load();
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
}

constexpr uint64_t kHugePage = 2u << 20;
constexpr uint64_t kFramingBytes = 4u << 10;

// The pages of a region that `bytes` from its start touch, counted in huge pages as
// the largest regions have them, and never more than the region.
uint64_t Touched(uint64_t bytes, uint64_t region) {
    // In a region of 8 MiB, 3 MiB count as 4 MiB; in a region of 3 MiB they count as 3.
    return std::min((bytes + kHugePage - 1) / kHugePage * kHugePage, region);
}

// The whole base from position 0, straight into a region of the pool, or false when
// it fails or outgrows `limit`.
bool ReadAll(BaseInput& in, uint64_t limit, InflatePool& pool, uint8_t** data, uint64_t* size, uint64_t* region) {
    *data = nullptr;
    *size = 0;
    uint32_t told = 0;
    if (in.base->tell(in.base, &told) != kIoOk) return false;
    if (told != 0 && in.base->seek(in.base, kSeekAbsolute, 0) != kIoOk) return false;
    uint8_t* buf = pool.TakeRegion(limit, region);
    if (!buf) return false;
    uint64_t have = 0;
    for (;;) {
        // Success needs the end of the base to be seen, so input that fills the limit first is
        // refused.
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>({limit - have, kReadBytes}));
        if (want == 0) break;  // over the limit
        uint32_t got = 0;
        int32_t r = ReadBase(in, buf + have, want, &got);
        // Added before the result is looked at, since the read that reports the end may also
        // deliver bytes.
        have += got;
        if (r == kIoEnd || (r == kIoOk && got == 0)) {
            *data = buf;
            *size = have;
            Hold(static_cast<int64_t>(Touched(have, *region)));
            return true;
        }
        if (r != kIoOk) break;
    }
    pool.GiveRegion(buf);
    return false;
}

}  // namespace

uint64_t SetWholeInflateBudget(uint64_t bytes) { return budget.exchange(bytes); }
uint64_t WholeInflateBudget() { return budget.load(); }
uint64_t WholeInflatePeakBytes() { return peakBytes.load(); }
void ResetWholeInflatePeak() { peakBytes.store(liveBytes.load()); }

bool InflateWhole(BaseInput& in, uint64_t budget, uint64_t expectedMost, InflateMemory& memory, WholeImage* out) {
    *out = WholeImage{};
    uint64_t limit = std::min(budget, kPositionLimit);
    // Compressed data never exceed their decompressed size by much: stored blocks
    // add 5 bytes in 65535, zlib 6 in all.
    uint64_t inputLimit = limit;
    // An expectedMost of 0 leaves both limits at the budget. With 1048576 expected, the input may
    // take 1048576 + 1024 + 4096 = 1053696 bytes if the budget allows.
    if (expectedMost) {
        limit = std::min(limit, expectedMost);
        inputLimit = std::min(inputLimit, limit + limit / 1024 + kFramingBytes);
    }
    if (limit == 0) return false;
    InflatePool& pool = *memory.pool;
    in.known = false;
    uint8_t* input;
    uint64_t inputSize, inputRegion;
    if (!ReadAll(in, inputLimit, pool, &input, &inputSize, &inputRegion)) return false;

    bool ok = false;
    uint64_t outputRegion = 0;
    uint8_t* output = pool.TakeRegion(limit, &outputRegion);
    libdeflate_decompressor* d = output ? pool.Decompressor() : nullptr;
    size_t used = 0, produced = 0;
    const uint64_t inputHeld = Touched(inputSize, inputRegion);
    if (d) {
        ok = libdeflate_zlib_decompress_ex(d, input, inputSize, output, limit, &used, &produced) ==
             LIBDEFLATE_SUCCESS;
        // A failed call may have written up to the limit.
        const uint64_t written = Touched(ok ? produced : limit, outputRegion);
        Hold(static_cast<int64_t>(written));
        if (ok) {
            out->data = output;
            out->size = produced;
            out->held = written;
            memory.current += written;
            // The input region is still held here, so the peak covers both buffers while current
            // keeps only the output.
            memory.peak = std::max(memory.peak, memory.current + inputHeld);
        } else {
            Hold(-static_cast<int64_t>(written));
        }
    }
    if (!ok && output) pool.GiveRegion(output);
    pool.GiveRegion(input);
    Hold(-static_cast<int64_t>(inputHeld));
    return ok;
}

// Subtracts held, the amount that was added, not size. Resetting the image makes a second call do
// nothing.
void FreeWhole(WholeImage* image, InflateMemory& memory) {
    if (image->data) {
        memory.pool->GiveRegion(image->data);
        Hold(-static_cast<int64_t>(image->held));
        memory.current -= image->held;
    }
    *image = WholeImage{};
}
