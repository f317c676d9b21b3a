// Pieces the text chunk handlers share: the character batch, the decompressed-text
// reader and the two handlers the iTXt routing hands chunks to.
#pragma once

#include <cstdint>

#include "filter/instance.h"

constexpr uint32_t kBatchUnits = 256;
constexpr uint32_t kInflatedReadSize = 256;

// Units of one field waiting for the host. A batch never holds two fields: callers
// flush it at every field end.
struct CharBatch {
    uint16_t units[kBatchUnits];
    uint32_t count;
};

// Appends each byte as one unit, handing every batch that fills up to the host.
void AppendUnits(const FilterInstance* instance, CharBatch* batch, const uint8_t* bytes, uint32_t count,
                 uint32_t charset);
// Hands the units left in the batch (if any) to the host.
void FlushUnits(const FilterInstance* instance, CharBatch* batch, uint32_t charset);

// Reads `stream` to its end and passes every byte as a unit; the batch carries across
// reads, so a short read loses nothing.
void PutDecompressedChars(const FilterInstance* instance, HostIo* stream, uint32_t charset, CharBatch* batch);

int32_t PutInternationalTextChunk(FilterInstance* instance);
// start: absolute position of the byte after the XMP keyword's NUL; length: the chunk
// data from there.
void PutXmpPacket(FilterInstance* instance, uint32_t start, uint32_t length);
