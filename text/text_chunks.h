// The text chunk handlers the chunk walk calls, with hostIo at the chunk's first data
// byte; each puts hostIo back there. A failure inside the text only shortens what is
// reported; each returns 0, or the failed seek that should have put hostIo back,
// which leaves the walk nowhere to go on from.
#pragma once

#include <cstdint>

#include "filter/instance.h"

int32_t PutTextChunk(FilterInstance* instance);
int32_t PutCompressedTextChunk(FilterInstance* instance);
int32_t RouteInternationalTextChunk(FilterInstance* instance);  // iTXt: XMP packet or text
