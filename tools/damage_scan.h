// What the filter by design never checks, pnghost checks on the bytes it holds: the
// signature, every chunk's CRC and length, the IHDR fields, the chunks' order,
// counts and keywords, data after IEND and a missing IEND. The image data's own
// damage (zlib, Adler-32, filter types) is found by the decode's one inflate
// (image_data_check). Each finding names where it is: the chunk and its byte
// offset, or the row and the pass. The pixels stay the filter's; the findings only
// tell the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Damage {
    const char* kind;      // signature, chunk-crc, chunk-length, chunk-size, chunk-duplicate, chunk-order,
                           // chunk-not-allowed, keyword, ihdr, no-palette, idat-order, zlib-header,
                           // deflate-data, zlib-truncated, adler32, filter-type, extra-data, after-iend,
                           // missing-iend, truncated
    std::string chunk;     // the chunk's type as ChunkTypeText shows it, empty when in no one chunk
    int64_t offset = -1;   // byte offset in the file, -1 when it has none
    int32_t pass = -1;     // Adam7 pass 1 to 7 of an interlaced image, 0 not interlaced, -1 none
    int64_t row = -1;      // stored row (of the pass), from 0; -1 none
    std::string text;      // the whole finding, as one line tells it
};

struct ImageLayout {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, interlace = 0;
};

// Bytes from a file as a message shows them: printable ASCII as it is (backslash
// and double quote escaped), every other byte as \xNN, so that no byte of a file
// reaches a terminal raw.
std::string EscapedBytes(const uint8_t* bytes, size_t n);
// A chunk type as a message shows it: its four bytes, escaped as above.
std::string ChunkTypeText(const uint8_t* type);

// The data of one IDAT chunk of the first run of them: where in the file, how long.
struct ImageDataPart {
    uint64_t offset;
    uint32_t length;
};

struct ChunkScan {
    std::vector<Damage> damage;  // in file order, the lines that count the rest last
    size_t dataAt = 0;           // where the image data's own findings go among them
    std::vector<ImageDataPart> imageData;
    bool truncated = false;      // the file ends inside a chunk or before IEND
    std::string truncatedWhere;  // e.g. "inside chunk IDAT at byte 57"
    std::string tooLarge;        // why the PNG data reach past 4 GiB; empty when they do not
    // Chunks before the first IDAT, as the filter's chunk walk meets them.
    bool gammaActive = false;    // the last gAMA selects gamma tables (5000 to 404999)
    bool keyBeforeData = false;  // tRNS in a grey or truecolour image
    bool textAfterData = false;  // tEXt, zTXt or iTXt after the first IDAT
    std::string ihdrFault;       // the first fault of IHDR itself, e.g. "invalid IHDR sample depth (3)"
};

// The signature and one walk over the chunks after it, up to IEND. `ihdr`: the IHDR
// as the file has it (null: none where PNG puts it).
ChunkScan ScanChunks(std::span<const uint8_t> file, const ImageLayout* ihdr);
