// Handlers of the chunks the walk knows before the image data. Each is entered with
// hostIo at the chunk's first data byte and lowers chunkLength by every byte it
// reads, so that the walk's skip of chunkLength + 4 reaches the next header.
//
// Each returns 0, or the host's failure that left bytes of the chunk missing (or, for
// gAMA, its position untold): the walk ends on it and the section bails out. No value
// is then taken from the bytes that did not come.
#pragma once

#include <cstdint>

#include "filter/instance.h"

int32_t PutPaletteChunk(FilterInstance* instance);
int32_t PutTransparencyChunk(FilterInstance* instance);
int32_t ReadGammaChunk(FilterInstance* instance);
int32_t ReadResolutionChunk(FilterInstance* instance);

// The byte work of the handlers, alone so it can be tested alone.

// New paletteClamp after a palette of `count` entries in an indexed image.
uint32_t PaletteClampAfter(uint32_t clamp, uint8_t bitDepth, uint32_t count);
// Row of the gamma tables for a gAMA value, or -1 when the value is out of range.
int GammaRowFor(uint32_t gamma);
// Resolution in dots per inch for a value in pixels per metre.
uint32_t DotsPerInch(uint32_t perMetre);

// For tests of row decoding: a palette of `count` entries, whose indices beyond it the
// rows must repair when `clamp`, as PLTE leaves them.
inline void AdoptPalette(StreamState* s, uint32_t count, bool clamp) {
    s->paletteCount = count;
    s->paletteClamp = clamp ? 1 : 0;
}
