// The instance block and the per-stream state. Only the SaveRecord prefix and the
// order of the instance's parts are seen by hosts; the rest is the filter's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "filter/abi.h"

constexpr uint32_t kScratchSize = 4096;

// A part of the stream state that one folder owns: the others hold its bytes and see
// only its name. The owner reads it as its type through View, which checks that the
// type fits the bytes and that zeroed or copied bytes are a valid one, as the open's
// zeroing and a host's copy of the instance leave them.
template <typename T, size_t Size>
struct alignas(8) OwnedPart {
    unsigned char bytes[Size];

    T& View() { return *std::launder(reinterpret_cast<T*>(Checked(bytes))); }
    const T& View() const { return *std::launder(reinterpret_cast<const T*>(Checked(bytes))); }

private:
    template <typename B>
    static B* Checked(B* b) {
        static_assert(sizeof(T) == Size, "the part's size is its type's");
        static_assert(alignof(T) <= 8, "the part's alignment holds its type");
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                      "zeroed or copied bytes are a valid part");
        return b;
    }
};
struct ImageDataStream;                         // png/image_data_stream_state.h
struct RowState;                                // decode/row_state.h
constexpr size_t kImageDataStreamBytes = 1704;  // png/image_data_stream_state.h
constexpr size_t kRowStateBytes = 504;        // decode/row_state.h

struct StreamState {
    SaveRecord save;  // must stay first: hosts copy these 48 bytes out and back

    // The facts below are written by png/ (open, section, chunk handlers; the
    // decompressing stream is opened and closed there too) and read by the folders
    // above it. The only other: a read call notes its host stream.

    // The host stream and where the chunk walk stands (text/ handlers read through it)
    HostIo* hostIo;
    uint8_t* scratch;
    uint32_t chunkLength;
    uint32_t chunkType;

    // IHDR
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colorType;
    uint8_t compressionMethod;
    uint8_t filterMethod;
    uint8_t interlaceMethod;
    uint32_t reportedPixelBits;  // the pixel-bits property: 0 for 8-bit grey and alpha, not the stored bits

    // Host configuration, taken at the open and the section
    uint64_t optionHandle;
    bool xmpAsRawData;
    bool xmpAsProperties;
    bool breakAfterSection;

    // Palette, transparency, gamma
    uint32_t paletteCount;
    uint32_t paletteClamp;
    bool gammaFromChunk;        // a gAMA chunk in the tables' range was read: its tables apply
    uint32_t gammaChunkOffset;  // that chunk's file offset, by which tests tell one gAMA from another; 0: none
    const uint8_t* gammaTable4;
    const uint8_t* gammaTable8;

    // Image data: the decompressing stream the section opened, read by decode/
    OwnedPart<ImageDataStream, kImageDataStreamBytes> imageData;  // png/: the joined IDAT data as a host stream
    bool imageDataFound;  // the walk met an IDAT chunk whose position was told
    HostIo* inflated;

    OwnedPart<RowState, kRowStateBytes> rows;  // decode/: the row sources of the passes, row buffers, row caches

    BitmapHeader bitmapHeader;  // the last part of the state
};
static_assert(offsetof(StreamState, save) == 0);

struct FilterInstance {
    StreamState state;
    SoRoutine routines[kRoutineTableSize];
    uint64_t user1;
    uint64_t user2;
    FilterInstance* self;
};
// Every open allocates and zeroes an instance, so a host of many small images pays for
// each byte of it: what grows with the image (the row caches) belongs on the heap.
static_assert(sizeof(FilterInstance) <= 4096);
