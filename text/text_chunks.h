// The text chunk handlers the chunk walk calls, with hostIo at the chunk's first data
// byte; each puts hostIo back there.
#pragma once

#include "filter/instance.h"

void PutTextChunk(FilterInstance* instance);
void PutCompressedTextChunk(FilterInstance* instance);
void RouteInternationalTextChunk(FilterInstance* instance);  // iTXt: XMP packet or text
