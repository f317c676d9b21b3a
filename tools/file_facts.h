// What pnghost reads from an input by itself, apart from the filter: whether it can
// be used at all, its IHDR, and one walk over its chunks (tools/damage_scan.h). It
// names the interface's designed rules that apply to the file, so a user can tell
// why another decoder shows it differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/damage_scan.h"
#include "tools/input_bytes.h"

struct FileFacts {
    InputProblem problem = InputProblem::None;
    std::string problemText;  // the cause, for the message; empty when there is none
    bool pngSignature = false;  // the eight bytes exactly, or the start of them in a shorter file
    bool damagedSignature = false;  // not exactly, but "PNG" stands at bytes 1 to 3
    bool haveIhdr = false;
    ImageLayout ihdr;           // as the file has it, when haveIhdr
    ChunkScan scan;             // empty unless the file looks like PNG
    // What the filter does not check, found wrong: the walk's findings, and once the
    // decode is over (RunInput) those in the image data, in file order.
    std::vector<Damage> damage;

    bool truncated() const { return scan.truncated; }
    // The designed rules that make this file decode differently from other decoders.
    std::vector<const char*> Rules() const;
};

// Reads the input once (a file, or standard input, at most `stdinLimit` bytes) and
// looks at it; the bytes stay in `input` for the filter to read. `seen`: the file's
// stat, when the caller has it.
FileFacts ReadFileFacts(InputBytes* input, uint64_t stdinLimit, const struct stat* seen = nullptr);
