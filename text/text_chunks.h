// The text chunk handlers the chunk walk calls: tEXt, zTXt and iTXt as tagged text,
// and the iTXt routing that hands the XMP packet to text/xmp_packet. They keep the
// handlers' rule (png/chunk_handlers.h): each puts hostIo back to the chunk's first
// data byte, since its derived streams and seeks move it, and says so with offset 0.
// A failure inside the text only shortens what is reported; the status is 0, or the
// failed seek back, which leaves the walk nowhere to go on from.
#pragma once

#include <cstdint>

#include "filter/instance.h"
#include "png/chunk_handlers.h"

// Decompressed text is read in pieces of this many bytes.
constexpr uint32_t kInflatedReadSize = 256;

ChunkEnd PutTextChunk(FilterInstance* instance);
ChunkEnd PutCompressedTextChunk(FilterInstance* instance);
ChunkEnd PutInternationalTextChunk(FilterInstance* instance);
ChunkEnd RouteInternationalTextChunk(FilterInstance* instance);  // iTXt: the XMP packet, or text
