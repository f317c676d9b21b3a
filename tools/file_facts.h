// What pnghost reads from an input file by itself, apart from the filter: whether it
// can be used at all, its IHDR, and a walk over its chunk headers. It names the
// interface's designed rules that apply to the file, so a user can tell why another
// decoder shows it differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/damage_scan.h"
#include "tools/input_bytes.h"

enum class InputProblem { None, CannotOpen, Folder, NotRegular, Empty, Unreadable, Foreign, TooLarge };

struct FileFacts {
    InputProblem problem = InputProblem::None;
    std::string problemText;  // the cause, for the message; empty when there is none
    bool pngSignature = false;  // the eight bytes exactly, or the start of them in a shorter file
    bool damagedSignature = false;  // not exactly, but "PNG" stands at bytes 1 to 3
    bool haveIhdr = false;
    uint8_t colorType = 0, bitDepth = 0, interlace = 0;
    // Chunks before the first IDAT, as the filter's chunk walk meets them.
    bool gammaActive = false;  // the last gAMA selects gamma tables (5000 to 404999)
    bool keyBeforeData = false;  // tRNS in a grey or truecolour image
    bool textAfterData = false;  // tEXt, zTXt or iTXt after the first IDAT
    bool truncated = false;      // the file ends inside a chunk or before IEND
    std::string truncatedWhere;  // e.g. "inside chunk IDAT at byte 57"
    std::vector<Damage> damage;  // what the filter does not check, found wrong

    // The designed rules that make this file decode differently from other decoders.
    std::vector<const char*> Rules() const;
};

// Opens the input (a file, or standard input read into memory, at most `stdinLimit`
// bytes) and reads it. The input stays open for the filter to read.
FileFacts ReadFileFacts(InputBytes* input, uint64_t stdinLimit);
