#pragma once

#include "filter/instance.h"

// Frees every heap buffer the stream holds, without any host call (the decompressing
// stream belongs to the host and may already be gone).
void ReleaseStreamMemory(StreamState* state);
// The host's close: the same, and the decompressing stream closed as well.
void CloseStream(StreamState* state);
