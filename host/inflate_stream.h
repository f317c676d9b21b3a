// Kind 19: the zlib-decompressed bytes of a base stream, with absolute seeks to any
// decompressed byte. Mode 1 takes a zlib datastream; mode 7 a range that starts at
// the FLG byte of one.
//
// Mode 7: the range handed over begins one byte into the zlib datastream, so its
// first byte (FLG) is skipped and what follows is inflated as raw deflate data. The
// adler32 trailer is then not checked. An FLG asking for a preset dictionary (PNG
// allows none) reads as corrupt. Any mode other than 7 is read as mode 1.
//
// Reads: exact lengths (unless capped, SetDefaultInflateReadCap). A read delivers
// `count` bytes unless the data end first;
// then it delivers what there is and returns kIoEnd (-9), and kIoEnd with 0 bytes
// at or past the end. A base that ends before the zlib datastream does (truncated
// data) counts as the end of the data. A corrupt datastream returns kInflateCorrupt
// and a base failure its own nonzero result, each after the good bytes before it.
//
// Seeks: mode 0 absolute, mode 1 relative, to any position of the 32-bit position
// space, past the end included (the next read returns kIoEnd). Seeks cost nothing
// by themselves. Each of a few inflate cursors keeps the last window of bytes it
// produced; a read is served from whichever window holds it, and otherwise lands on
// the nearest cursor at or before its position, which inflates its next window in
// one call. So one inflate call covers many rows, and rows read in order, or the
// seven interlace passes read side by side, inflate each byte a small constant
// number of times.
//
// Whole-image path: with a budget set (SetWholeInflateBudget, off by default), an
// image stream whose decompressed data fit it is inflated at its first read in one
// libdeflate call and served from that buffer; anything else takes the cursors. When
// the host expects the image to outgrow the budget (host/inflate_pool.h), the stream
// takes the cursors at once.
//
// Memory: at most kInflateMaxCursors cursors, each zlib's inflate state with its
// 32 KiB window, a kInflateInputBytes input buffer and an output window of
// kInflateWindowBytes (kInflateTextWindowBytes in mode 7): under 240 KiB per cursor,
// under 2 MiB in all. An image the host expects to be small gets an input buffer and
// a window of about its own size instead. Every buffer comes from the pool bound on
// the opening thread, or from the stream's own, and goes back to it at the close.
//
// The base is read only through its own slots and is never closed by this stream.
#pragma once

#include <cstdint>

#include "filter/abi.h"

// Results besides kIoOk and kIoEnd.
constexpr int32_t kInflateBadSeek = -1;   // target outside the 32-bit position space, or an unknown mode
constexpr int32_t kInflateCorrupt = -3;   // the datastream is not valid zlib / deflate data
constexpr int32_t kInflateNoMemory = -4;  // an inflate cursor could not be allocated

constexpr int kInflateMaxCursors = 8;
constexpr uint32_t kInflateInputBytes = 32 * 1024;
constexpr uint32_t kInflateWindowBytes = 128 * 1024;
constexpr uint32_t kInflateTextWindowBytes = 32 * 1024;  // text chunks are short and many

// Output cap: once `cap` decompressed bytes lie before a read, the stream reports the
// end of the data (kIoEnd), as if the data stopped there. It guards the host against
// small hostile text chunks that inflate to gigabytes.
constexpr uint64_t kInflateNoCap = UINT64_MAX;
constexpr uint64_t kDefaultTextInflateCap = 16ull * 1024 * 1024;  // mode 7
constexpr uint64_t kDefaultImageInflateCap = kInflateNoCap;       // mode 1

HostIo* OpenInflateStream(HostIo* base, uint32_t mode);  // null only without memory or base
int64_t LiveInflateStreams();
// Bytes this stream has produced by inflating, repeats included.
uint64_t InflatedByteCount(HostIo* inflateStream);
// Inflate calls this stream has made to fill its cursors' windows.
uint64_t InflateCallCount(HostIo* inflateStream);
// Most bytes this stream has held on the heap at once (cursors, buffers, itself).
uint64_t InflateMemoryPeak(HostIo* inflateStream);
// Whether reads are served from the whole decompressed image (host/whole_inflate.h:
// tried at the first read of an image stream when SetWholeInflateBudget allows it).
bool InflateUsesWholeImage(HostIo* inflateStream);

// Cap of one stream, from its next read on.
void SetInflateOutputCap(HostIo* inflateStream, uint64_t cap);
// Cap given to streams opened later with `mode` (7, or anything else for mode 1),
// since the filter opens and reads them before the host sees them. Returns the
// previous value.
uint64_t SetDefaultInflateOutputCap(uint32_t mode, uint64_t cap);

// A watch on image data as the host's own inflate meets them, so that a host can
// tell damage without inflating the data a second time (pnghost's damage report).
// Image streams (mode 1) opened on a thread while a watch is set there report to it.
enum class InflateEnd : uint8_t { Complete, Truncated, Corrupt };
struct InflateEndNote {
    InflateEnd how;
    uint64_t at;               // decompressed bytes before the end
    const char* message;       // zlib's text for corrupt data, else null
    bool afterDeflate;         // truncated with the deflate data complete: in the checksum
    uint64_t compressedUsed;   // zlib datastream bytes taken, the checksum's included
    uint32_t checksum;         // the Adler-32 of the data produced
};
class InflateWatch {
public:
    // Decompressed bytes [at, at + n) as an inflate made them; bytes come again when
    // a read steps back before them.
    virtual void Inflated(uint64_t at, const uint8_t* bytes, uint64_t n) = 0;
    // The first end the stream met: the datastream complete, cut short or corrupt.
    virtual void Ended(const InflateEndNote& end) = 0;
    // At the close of a stream that was read: the decompressed position to inflate on
    // to (0: none), so that the end past the last byte read is met.
    virtual uint64_t FinishAt() = 0;
    // The stream's InflatedByteCount at its close.
    virtual void Closed(uint64_t inflatedBytes) = 0;

protected:
    ~InflateWatch() = default;
};
// For image streams opened later on the calling thread; returns the previous watch.
InflateWatch* SetInflateWatch(InflateWatch* watch);

// Test and fuzz knobs for streams opened later on the calling thread (the filter opens
// and reads them before a test sees them); each returns the previous value.

// Reads deliver at most `maxRead` bytes (0: as asked), with kIoOk while data remain:
// a host whose decompressor hands out what it has, as a pipe does.
uint32_t SetDefaultInflateReadCap(uint32_t maxRead);

// Rewinding: after each read of its base, the stream steps back over the last bytes
// it read and reads them again, by a relative seek (IoSeek mode 1, negative offset)
// or by IoTell and an absolute seek (mode 0); the decompressed bytes are unchanged.
// The cursors then read their base in blocks of kInflateRewindReadBytes, as a
// decompressor with a small input buffer does, so the steps back come often; each
// steps back over 1 to kInflateRewindMaxBytes bytes, in turn.
enum class InflateRewind : uint8_t { Off, Relative, Absolute };
constexpr uint32_t kInflateRewindReadBytes = 64;
constexpr uint32_t kInflateRewindMaxBytes = 24;
// Streams opened later step back over the last bytes of each base read and read them again.
InflateRewind SetDefaultInflateRewind(InflateRewind mode);  // returns the previous mode
