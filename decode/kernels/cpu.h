// The one processor probe of the library and the one table of row kernels it
// chooses, filled once on first use. The instruction sets are those of
// decode/kernels/sets.txt that the build made for this processor (pngf_kernel_sets.h);
// each set's files fill the entries they have over those of the sets before it, and
// tests force any set the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pngf_kernel_sets.h"

// The build gives the x86 sets' files to x86-64 processors alone; the files keep
// their own guard too.
#if defined(__x86_64__) || defined(_M_X64)
#define PNGF_X86_64 1
#endif

namespace kernels {

// One row of `length` bytes unfiltered in place against `prev`, the row above.
using UnfilterFn = void (*)(uint8_t* row, const uint8_t* prev, size_t length);
// `rowCount` rows of `length` data bytes, each `stride` bytes after the one before,
// unfiltered in place as Paeth, each against the one before; `prev` is the row
// above the first, or null for a first row. `length` is a whole number of pixels.
using StripFn = void (*)(uint8_t* data, size_t stride, size_t rowCount, const uint8_t* prev, size_t length);
// The row conversions (decode/kernels/convert.h) over the whole blocks at the start
// of a row; each returns how many pixels, samples or bytes it did, and the scalar
// reference does the rest. Destinations start at the source or lie apart from it.
// `pixels` pixels split into packed colour and an alpha row.
using SplitFn = size_t (*)(const uint8_t* src, uint8_t* colour, uint8_t* alpha, size_t pixels);
// The high bytes of `samples` 16-bit samples.
using CutFn = size_t (*)(const uint8_t* src, uint8_t* dst, size_t samples);
// `bytes` bytes of 2-bit samples widened to twice as many of 4-bit ones (dst apart).
using WidenFn = size_t (*)(const uint8_t* src, uint8_t* dst, size_t bytes);
// `bytes` bytes of palette indices, each field made at most `last`.
using ClampFn = size_t (*)(const uint8_t* src, uint8_t* dst, size_t bytes, unsigned last);
// The pass placement (decode/kernels/place.h) over the whole blocks at the start, as
// the conversions; the portable loops do the rest.
// `pairs` pixels of `even` and of `odd`, alternating into dst: even[0], odd[0], ...
using InterleaveFn = size_t (*)(uint8_t* dst, const uint8_t* even, const uint8_t* odd, size_t pairs);
// `pixels` pixels of src to every other pixel of dst from its first, keeping the
// pixels between; the blocks never reach past the `room` bytes after dst.
using CopyStepTwoFn = size_t (*)(uint8_t* dst, const uint8_t* src, size_t pixels, size_t room);
// `bytes` bytes of src, each through the 256-entry `table` into dst (apart): gamma.
using MapFn = size_t (*)(uint8_t* dst, const uint8_t* src, size_t bytes, const uint8_t* table);

// What an unfilter kernel computes: the four filter types, and Average over an
// empty previous row. A first row needs no other: Sub and Paeth are then Sub, Up
// leaves the row, so kernels never ask whether a row is the first.
enum Unfilter : uint8_t { kSub, kUp, kAverage, kPaeth, kAverageFirstRow, kUnfilterKinds };
constexpr uint32_t kMaxPixelBytes = 8;

// The sets built for this processor, in order: each set runs only where every set
// before it runs, and Scalar, the first, runs everywhere.
#define PNGF_SET_NAME(name, probe) name,
enum class Set { PNGF_KERNEL_SETS(PNGF_SET_NAME) };
#define PNGF_SET_ENTRY(name, probe) Set::name,
constexpr Set kSets[] = {PNGF_KERNEL_SETS(PNGF_SET_ENTRY)};
#undef PNGF_SET_NAME
#undef PNGF_SET_ENTRY

struct Table {
    UnfilterFn unfilter[kUnfilterKinds][kMaxPixelBytes];  // [kind][pixel bytes - 1]
    StripFn paethStrip[kMaxPixelBytes] = {};  // [pixel bytes - 1]; null: row by row
    // The same for rows of any filter types, each by its type byte before its data.
    StripFn mixedStrip[kMaxPixelBytes] = {};
    // Null: the scalar reference alone.
    SplitFn splitRgba8 = nullptr, splitGa8 = nullptr;  // 8-bit samples
    SplitFn splitHighRgba16 = nullptr, splitHighGa16 = nullptr;  // 16-bit, colour cut to 8
    CutFn keepHighBytes = nullptr;  // 16-bit RGB and grey
    WidenFn widenTwoBit[2] = {};  // [palette]
    ClampFn clampPalette[3] = {};  // 2, 4 and 8 bits
    InterleaveFn interleave[kMaxPixelBytes] = {};  // [pixel bytes - 1]
    CopyStepTwoFn copyStepTwo[kMaxPixelBytes] = {};  // [pixel bytes - 1]
    MapFn mapBytes = nullptr;
    Set set = Set::Scalar;
};
const char* SetName(Set set);

// Whether the processor runs `set`.
bool Supported(Set set);
// The table of `set` (which must be supported).
Table TableFor(Set set);
// The table of the widest set the processor has, chosen once.
const Table& Active();
Set ActiveSet();
#ifdef PNGF_TEST_HOOKS
// Tests and fuzzers only: Active() gives `table` from now on, null the chosen one
// again. The caller keeps the table alive while it is in use.
void UseTable(const Table* table);
#endif

// Fill<Family><Set>: filled by the file <family>_<suffix>.cpp of each set; each
// keeps the entries it has no kernel for.
#define PNGF_FILL_DECLARATION(family, set) void Fill##family##set(Table& t);
PNGF_KERNEL_FILLS(PNGF_FILL_DECLARATION)
#undef PNGF_FILL_DECLARATION

}  // namespace kernels
