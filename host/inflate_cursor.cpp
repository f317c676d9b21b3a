#include "host/inflate_cursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/inflate_pool.h"
#include "host/inflate_stream.h"

namespace {

// zlib's allocator, counting into the stream's InflateMemory. The size sits in front
// of each block because zfree is not told it; 16 bytes keep malloc's alignment.
constexpr size_t kBlockHeader = 16;

void* CountedAlloc(InflateMemory& memory, uint64_t bytes) {
    if (bytes > SIZE_MAX - kBlockHeader) return nullptr;
    auto* block = static_cast<uint8_t*>(memory.pool->TakeBlock(bytes + kBlockHeader));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    memory.current += bytes;
    memory.peak = std::max(memory.peak, memory.current);
    return block + kBlockHeader;
}

void CountedFree(InflateMemory& memory, void* p) {
    if (!p) return;
    uint8_t* block = static_cast<uint8_t*>(p) - kBlockHeader;
    uint64_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    memory.current -= bytes;
    memory.pool->GiveBlock(block, bytes + kBlockHeader);
}

voidpf ZAlloc(voidpf opaque, uInt items, uInt size) {
    uint64_t bytes = static_cast<uint64_t>(items) * size;  // two 32-bit factors cannot overflow 64 bits
    return CountedAlloc(*static_cast<InflateMemory*>(opaque), bytes);
}

void ZFree(voidpf opaque, voidpf p) { CountedFree(*static_cast<InflateMemory*>(opaque), p); }

constexpr uint64_t kBasePositionLimit = UINT32_MAX;
constexpr uint8_t kFlgPresetDictionary = 0x20;

// Puts the base at `at`. Relative seeks are preferred: a base that joins chunks
// pays for an absolute seek by walking from its first chunk.
int32_t BaseSeekTo(BaseInput& in, uint64_t at) {
    if (!in.known) {
        uint32_t told = 0;
        if (in.base->tell(in.base, &told) == kIoOk) {
            in.position = told;
            in.known = true;
        }
    }
    if (in.known && in.position == at) return kIoOk;
    int32_t r;
    int64_t delta = static_cast<int64_t>(at) - static_cast<int64_t>(in.position);
    if (in.known && delta >= INT32_MIN && delta <= INT32_MAX)
        r = in.base->seek(in.base, kSeekRelative, static_cast<int32_t>(delta));
    else
        r = in.base->seek(in.base, kSeekAbsolute, static_cast<int32_t>(static_cast<uint32_t>(at)));
    if (r != kIoOk) {
        in.known = false;
        return r;
    }
    in.position = at;
    in.known = true;
    return kIoOk;
}

// Steps back over the last `back` bytes read and reads them again. False when the
// base could not be put back where it was: its position is then unknown.
bool ReadAgain(BaseInput& in, uint8_t* last, uint32_t back) {
    int32_t r;
    if (in.rewind == InflateRewind::Relative) {
        r = in.base->seek(in.base, kSeekRelative, -static_cast<int32_t>(back));
    } else {
        uint32_t at = 0;
        r = in.base->tell(in.base, &at);
        if (r == kIoOk) r = in.base->seek(in.base, kSeekAbsolute, static_cast<int32_t>(at - back));
    }
    if (r != kIoOk) return false;
    ++in.rewinds;
    // The bytes come again into a buffer of their own: what the first read gave stays.
    uint8_t again[kInflateRewindMaxBytes];
    uint32_t have = 0;
    while (have < back) {
        uint32_t got = 0;
        r = in.base->read(in.base, again + have, back - have, &got);
        have += std::min(got, back - have);
        if (r != kIoOk || got == 0) break;
    }
    return have == back && std::memcmp(again, last, back) == 0;
}

}  // namespace

int32_t ReadBase(BaseInput& in, uint8_t* buffer, uint32_t want, uint32_t* got) {
    *got = 0;
    const int32_t r = in.base->read(in.base, buffer, want, got);
    *got = std::min(*got, want);  // a base must not claim more than it was asked for
    in.position += *got;
    if (r != kIoOk && r != kIoEnd) in.known = false;
    if (in.rewind != InflateRewind::Off && r == kIoOk && *got > 0) {
        const uint32_t back = std::min<uint32_t>(*got, 1 + in.rewinds % kInflateRewindMaxBytes);
        if (!ReadAgain(in, buffer + *got - back, back)) in.known = false;
    }
    return r;
}

namespace {

// Refills the cursor's input buffer from its base position. kIoOk when bytes came,
// kIoEnd when the base has none left, else the base's failure.
int32_t Refill(InflateCursor& c, BaseInput& in) {
    if (c.inputEnded || c.inPosition >= kBasePositionLimit) {
        c.inputEnded = true;
        return kIoEnd;
    }
    int32_t r = BaseSeekTo(in, c.inPosition);
    if (r == kIoEnd) {
        c.inputEnded = true;
        return kIoEnd;
    }
    if (r != kIoOk) return r;
    const uint32_t block =
        in.rewind == InflateRewind::Off ? c.inputBytes : std::min(c.inputBytes, kInflateRewindReadBytes);
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(block, kBasePositionLimit - c.inPosition));
    uint32_t got = 0;
    r = ReadBase(in, c.input, want, &got);
    c.inPosition += got;
    c.z.next_in = c.input;
    c.z.avail_in = got;
    if (c.flgPending && got > 0) {
        // A preset dictionary cannot be had (PNG allows none); its id would
        // otherwise be taken for deflate data.
        if (c.input[0] & kFlgPresetDictionary) return kInflateCorrupt;
        c.flgPending = false;
        ++c.z.next_in;
        --c.z.avail_in;
    }
    // Bytes that came before a failure are used first; the failure shows again at
    // the next refill. A read with neither bytes nor failure ends the input, or a
    // base that does so would stall us forever.
    if (got > 0) return kIoOk;
    if (r == kIoOk || r == kIoEnd) {
        c.inputEnded = true;
        return kIoEnd;
    }
    return r;
}

}  // namespace

int32_t CursorStart(InflateCursor& c, InflateMemory& memory, bool afterFlg, CursorSizes sizes) {
    c = InflateCursor{};
    c.input = static_cast<uint8_t*>(CountedAlloc(memory, sizes.inputBytes));
    if (!c.input) return kInflateNoMemory;
    c.inputBytes = sizes.inputBytes;
    c.window = static_cast<uint8_t*>(CountedAlloc(memory, sizes.windowBytes));
    if (!c.window) {
        CountedFree(memory, c.input);
        c.input = nullptr;
        return kInflateNoMemory;
    }
    c.windowBytes = sizes.windowBytes;
    c.z.zalloc = ZAlloc;
    c.z.zfree = ZFree;
    c.z.opaque = &memory;
    if (inflateInit2(&c.z, afterFlg ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
        CountedFree(memory, c.input);
        CountedFree(memory, c.window);
        c = InflateCursor{};
        return kInflateNoMemory;
    }
    c.flgPending = afterFlg;
    c.live = true;
    return kIoOk;
}

int32_t CursorClone(InflateCursor& to, const InflateCursor& from, InflateMemory& memory) {
    to = InflateCursor{};
    to.input = static_cast<uint8_t*>(CountedAlloc(memory, from.inputBytes));
    if (!to.input) return kInflateNoMemory;
    to.inputBytes = from.inputBytes;
    to.window = static_cast<uint8_t*>(CountedAlloc(memory, from.windowBytes));
    if (!to.window || inflateCopy(&to.z, const_cast<z_streamp>(&from.z)) != Z_OK) {
        CountedFree(memory, to.input);
        CountedFree(memory, to.window);
        to = InflateCursor{};
        return kInflateNoMemory;
    }
    to.windowBytes = from.windowBytes;
    to.windowStart = from.outPosition;  // empty: the copy serves only what it produces
    // The copy still points at the source's input; give it its own.
    if (from.z.avail_in > 0) std::memcpy(to.input, from.z.next_in, from.z.avail_in);
    to.z.next_in = to.input;
    to.z.avail_in = from.z.avail_in;
    to.inputEnded = from.inputEnded;
    to.streamEnded = from.streamEnded;
    to.flgPending = from.flgPending;
    to.outPosition = from.outPosition;
    to.inPosition = from.inPosition;
    to.lastUse = from.lastUse;
    to.live = true;
    return kIoOk;
}

void CursorFree(InflateCursor& c, InflateMemory& memory) {
    if (c.live) inflateEnd(&c.z);
    CountedFree(memory, c.input);
    CountedFree(memory, c.window);
    c = InflateCursor{};
}

int32_t CursorInflate(InflateCursor& c, BaseInput& in, uint8_t* out, uint64_t count, uint8_t* discard,
                      uint32_t discardBytes, uint64_t* produced) {
    *produced = 0;
    while (*produced < count) {
        if (c.z.avail_in == 0 && !c.inputEnded) {
            int32_t r = Refill(c, in);
            if (r != kIoOk && r != kIoEnd) return r;
        }
        uint64_t room = count - *produced;
        if (out) {
            c.z.next_out = out + *produced;
            c.z.avail_out = static_cast<uInt>(std::min<uint64_t>(room, UINT32_MAX));
        } else {
            c.z.next_out = discard;
            c.z.avail_out = static_cast<uInt>(std::min<uint64_t>(room, discardBytes));
        }
        uInt outBefore = c.z.avail_out;
        uInt inBefore = c.z.avail_in;
        int zr = inflate(&c.z, Z_NO_FLUSH);
        uint64_t got = outBefore - c.z.avail_out;
        *produced += got;
        c.outPosition += got;
        switch (zr) {
            case Z_OK:
            case Z_BUF_ERROR:
                break;
            case Z_STREAM_END:
                c.streamEnded = true;
                return kIoEnd;
            case Z_MEM_ERROR:
                return kInflateNoMemory;
            default:  // Z_DATA_ERROR, Z_NEED_DICT (PNG allows no preset dictionary), Z_STREAM_ERROR
                return kInflateCorrupt;
        }
        if (got == 0 && c.z.avail_in == inBefore) {
            // No progress: either the input ran out (truncated data end here) or
            // zlib is stuck on input it will not take, which only bad data does.
            if (c.z.avail_in == 0 && c.inputEnded) return kIoEnd;
            if (c.z.avail_in != 0) return kInflateCorrupt;
        }
    }
    return kIoOk;
}
