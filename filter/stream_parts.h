// Operations that one folder of the filter offers another.
#pragma once

#include "filter/instance.h"

// decode/: frees every heap buffer the stream holds, without any host call (the
// decompressing stream belongs to the host and may already be gone).
void ReleaseStreamMemory(StreamState* state);

// text/: chunk handlers called by the chunk walk with hostIo at the chunk's first
// data byte; each puts hostIo back there.
void PutTextChunk(FilterInstance* instance);
void PutCompressedTextChunk(FilterInstance* instance);
void RouteInternationalTextChunk(FilterInstance* instance);  // iTXt: XMP packet or text
