// An input's bytes as pnghost reads them, once: a file read into memory in one read
// (mapped when it is large), or standard input read to its end. pnghost's own look
// at the file (file_facts, damage_scan) and the stream the filter reads are both
// served from these bytes, with no system call per stream operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct stat;

#include "filter/abi.h"

enum class InputProblem { None, CannotOpen, Folder, NotRegular, Empty, Unreadable, Foreign, TooLarge };

class InputBytes {
public:
    // kStdinName stands for standard input.
    explicit InputBytes(std::string name);
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    // Reads the whole input (standard input: at most `stdinLimit` bytes); false with
    // the problem and its text for the message. `seen`: the file's stat when the
    // caller has it already.
    bool Load(uint64_t stdinLimit, InputProblem* problem, std::string* text, const struct stat* seen = nullptr);

    const std::string& path() const { return path_; }
    bool fromStdin() const { return fromStdin_; }
    std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(size_)}; }
    uint64_t size() const { return size_; }
    // The host stream the filter reads the input through; the bytes stay here.
    HostIo* OpenStream() const;

private:
    std::string path_;
    bool fromStdin_;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    std::vector<uint8_t> stdin_;
    std::unique_ptr<uint8_t[]> read_;
    void* mapped_ = nullptr;
};

// Most bytes standard input may bring: what an image of `maxPixels` pixels can take
// stored (8 bytes per pixel, a filter byte per row, the deflate blocks' headers)
// and 64 MiB for its other chunks, and never more than the interface's 32-bit
// positions address.
uint64_t StdinLimit(uint64_t maxPixels);
