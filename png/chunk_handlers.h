// Handlers of the chunks the walk knows before the image data, and the one rule
// every handler keeps, the text handlers (text/text_chunks.h) too.
//
// The walk notes each chunk's data start: a handler is entered with hostIo there and
// chunkLength the chunk's length, which it leaves as it is. It returns where it left
// hostIo, as the bytes past that start, and the walk skips the rest of the chunk and
// its CRC from there. The handlers here read forward and return what they read, past
// the data's end too when a fixed-size read of a short chunk went on into its CRC (the
// skip is then a step back); the text handlers put hostIo back to the start and
// return 0.
//
// The status is 0, or a host failure that ends the walk, and the section bails out:
// here, the failure that left bytes of the chunk missing (or, for gAMA, its position
// untold), and no value is then taken from the bytes that did not come.
#pragma once

#include <cstdint>

#include "filter/instance.h"

struct ChunkEnd {
    int32_t status;
    uint32_t offset;  // hostIo stands this many bytes past the chunk's data start
};

ChunkEnd PutPaletteChunk(FilterInstance* instance);
ChunkEnd PutTransparencyChunk(FilterInstance* instance);
ChunkEnd ReadGammaChunk(FilterInstance* instance);
ChunkEnd ReadResolutionChunk(FilterInstance* instance);

// The byte work of the handlers, alone so it can be tested alone.

// New paletteClamp after a palette of `count` entries in an indexed image.
uint32_t PaletteClampAfter(uint32_t clamp, uint8_t bitDepth, uint32_t count);
// Row of the gamma tables for a gAMA value, or -1 when the value is out of range.
int GammaRowFor(uint32_t gamma);
// Resolution in dots per inch for a value in pixels per metre.
uint32_t DotsPerInch(uint32_t perMetre);
