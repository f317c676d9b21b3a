// The walk over the chunks between IHDR and the first IDAT or IEND.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Lengths above this cannot be skipped: chunkLength + 4 would reach 2^31 and the
// relative seek, a signed 32-bit offset, would run backwards.
constexpr uint32_t kMaxSkippableLength = 0x7FFFFFFFu - 4;

// Reads chunk headers from hostIo and hands each known chunk to its handler until
// IDAT, IEND or a failure. Returns the walk status: 0, the failing read or seek's
// result (a handler's included), or kIoBadLength. On IDAT, hostIo stands at the
// chunk's first data byte.
int32_t WalkChunks(FilterInstance* instance);
