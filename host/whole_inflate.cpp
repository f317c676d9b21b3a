#include "host/whole_inflate.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "host/inflate_stream.h"

namespace {

std::atomic<uint64_t> budget{0};
std::atomic<uint64_t> liveBytes{0};
std::atomic<uint64_t> peakBytes{0};

constexpr uint64_t kPositionLimit = UINT32_MAX;
constexpr uint64_t kReadBytes = 1u << 20;

void Hold(int64_t delta) {
    uint64_t now = liveBytes.fetch_add(static_cast<uint64_t>(delta)) + static_cast<uint64_t>(delta);
    uint64_t seen = peakBytes.load();
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
}

constexpr uint64_t kHugePage = 2u << 20;

uint64_t HugeRound(uint64_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Mapped, not malloc'ed: the output is reserved at the budget's size and only the
// pages libdeflate writes become memory. Huge pages where the system grants them:
// tens of megabytes in 4 KiB pages cost more in faults than libdeflate saves.
// `bytes` is a multiple of kHugePage.
uint8_t* Map(uint64_t bytes) {
    void* p = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) munmap(p, aligned - at);
    if (aligned + bytes < at + bytes + kHugePage) munmap(reinterpret_cast<void*>(aligned + bytes), at + kHugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // advice only
    return reinterpret_cast<uint8_t*>(aligned);
}

// The whole base from position 0, or false when it fails or outgrows `limit`.
bool ReadAll(BaseInput& in, uint64_t limit, uint8_t** data, uint64_t* size, uint64_t* mapped) {
    *data = nullptr;
    *size = *mapped = 0;
    uint32_t told = 0;
    if (in.base->tell(in.base, &told) != kIoOk) return false;
    if (told != 0 && in.base->seek(in.base, kSeekAbsolute, 0) != kIoOk) return false;
    // Compressed data never exceed their decompressed size by much; past the budget
    // the whole path is off anyway.
    uint64_t room = HugeRound(limit);
    uint8_t* buf = Map(room);
    if (!buf) return false;
    uint64_t have = 0;
    for (;;) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>({limit - have, kReadBytes}));
        if (want == 0) break;  // over the limit
        uint32_t got = 0;
        int32_t r = ReadBase(in, buf + have, want, &got);
        have += got;
        if (r == kIoEnd || (r == kIoOk && got == 0)) {
            *data = buf;
            *size = have;
            *mapped = room;
            Hold(static_cast<int64_t>(HugeRound(have)));
            return true;
        }
        if (r != kIoOk) break;
    }
    munmap(buf, room);
    return false;
}

}  // namespace

uint64_t SetWholeInflateBudget(uint64_t bytes) { return budget.exchange(bytes); }
uint64_t WholeInflateBudget() { return budget.load(); }
uint64_t WholeInflatePeakBytes() { return peakBytes.load(); }
void ResetWholeInflatePeak() { peakBytes.store(liveBytes.load()); }

bool InflateWhole(BaseInput& in, uint64_t limit, InflateMemory& memory, WholeImage* out) {
    *out = WholeImage{};
    limit = std::min(limit, kPositionLimit);
    if (limit == 0) return false;
    in.known = false;
    uint8_t* input;
    uint64_t inputSize, inputMapped;
    if (!ReadAll(in, limit, &input, &inputSize, &inputMapped)) return false;

    bool ok = false;
    uint64_t reserved = HugeRound(limit);
    uint8_t* output = Map(reserved);
    libdeflate_decompressor* d = output ? libdeflate_alloc_decompressor() : nullptr;
    size_t used = 0, produced = 0;
    uint64_t inputHeld = HugeRound(inputSize);
    if (d) {
        ok = libdeflate_zlib_decompress_ex(d, input, inputSize, output, limit, &used, &produced) ==
             LIBDEFLATE_SUCCESS;
        libdeflate_free_decompressor(d);
        // A failed call may have written up to the budget.
        uint64_t written = ok ? HugeRound(produced) : reserved;
        Hold(static_cast<int64_t>(written));
        if (ok) {
            if (written < reserved) munmap(output + written, reserved - written);
            out->data = output;
            out->size = produced;
            out->mapped = written;
            memory.current += written;
            memory.peak = std::max(memory.peak, memory.current + inputHeld);
        } else {
            Hold(-static_cast<int64_t>(written));
        }
    }
    if (!ok && output) munmap(output, reserved);
    munmap(input, inputMapped);
    Hold(-static_cast<int64_t>(inputHeld));
    return ok;
}

void FreeWhole(WholeImage* image, InflateMemory& memory) {
    if (image->mapped) {
        munmap(image->data, image->mapped);
        Hold(-static_cast<int64_t>(image->mapped));
        memory.current -= image->mapped;
    }
    *image = WholeImage{};
}
