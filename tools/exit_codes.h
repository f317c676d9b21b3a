// pnghost's exit codes; scripts depend on them, so the numbers never change.
#pragma once

constexpr int kExitDecoded = 0;
constexpr int kExitNotDecoded = 1;  // not an acceptable stream, no image data, no row, over the pixel cap
constexpr int kExitUsage = 2;       // usage, load or I/O error
constexpr int kExitPartial = 3;     // decoded with an early end or a bail-out
// Decoded, but the result is not to be trusted: pnghost found the file damaged, or
// --resume-check read different rows the second time.
constexpr int kExitDamaged = 4;
constexpr int kExitResumeMismatch = kExitDamaged;

// The code of a run over several files: the most severe of the files' codes.
inline int WorseExit(int a, int b) {
    auto rank = [](int c) {
        switch (c) {
            case kExitDecoded: return 0;
            case kExitPartial: return 1;
            case kExitResumeMismatch: return 2;
            case kExitNotDecoded: return 3;
            default: return 4;
        }
    };
    return rank(b) > rank(a) ? b : a;
}
