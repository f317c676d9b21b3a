// An input's bytes as pnghost reads them by itself, apart from the filter: a file by
// its descriptor, or standard input, read into memory first. pnghost's own look at
// the file (file_facts) and the stream the filter reads both come from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/abi.h"

struct InputBytes {
    std::string path;  // as given; kStdinName for standard input
    bool fromStdin = false;
    int fd = -1;                 // a file, open for reading
    std::vector<uint8_t> bytes;  // standard input
    uint64_t size = 0;

    // kStdinName stands for standard input.
    explicit InputBytes(std::string name);
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    // Up to `n` bytes at `at`; fewer only at the end of the input.
    size_t ReadAt(uint64_t at, uint8_t* out, size_t n) const;
    // The host stream the filter reads the input through (null with errno set); the
    // bytes of standard input move into it.
    HostIo* OpenStream();
};

// Most bytes standard input may bring: what an image of `maxPixels` pixels can take
// stored (8 bytes per pixel, a filter byte per row, the deflate blocks' headers)
// and 64 MiB for its other chunks, and never more than the interface's 32-bit
// positions address.
uint64_t StdinLimit(uint64_t maxPixels);
// Reads standard input to its end; false with the cause when it cannot be read or
// brings more than `limit` bytes.
bool ReadStdin(uint64_t limit, std::vector<uint8_t>* out, std::string* error);
