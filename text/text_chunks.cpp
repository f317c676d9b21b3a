// Placeholder until the text handlers land: text chunks report nothing.
#include "filter/stream_parts.h"

void PutTextChunk(FilterInstance*) {}
void PutCompressedTextChunk(FilterInstance*) {}
void RouteInternationalTextChunk(FilterInstance*) {}
