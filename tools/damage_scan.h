// What the filter by design never checks, pnghost checks on its own reading of the
// file: the signature, every chunk's CRC, the zlib header and the Adler-32 checksum
// of the joined IDAT data, each stored row's filter type (every pass of an
// interlaced image), data after IEND and a missing IEND. Each finding names where it
// is: the chunk and its byte offset, or the row and the pass. The pixels stay the
// filter's; the findings only tell the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/input_bytes.h"

struct Damage {
    const char* kind;      // signature, chunk-crc, chunk-length, idat-order, zlib-header, deflate-data,
                           // zlib-truncated, adler32, filter-type, extra-data, after-iend, missing-iend,
                           // truncated
    std::string chunk;     // the chunk's type, empty when the finding is in no one chunk
    int64_t offset = -1;   // byte offset in the file, -1 when it has none
    int32_t pass = -1;     // Adam7 pass 1 to 7 of an interlaced image, 0 not interlaced, -1 none
    int64_t row = -1;      // stored row (of the pass), from 0; -1 none
    std::string text;      // the whole finding, as one line tells it
};

struct ImageLayout {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, interlace = 0;
};

// `layout`: the IHDR as the file has it, for the row checks (null: rows unchecked).
std::vector<Damage> ScanDamage(const InputBytes& input, const ImageLayout* layout);
