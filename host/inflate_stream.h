// Kind 19: the zlib-decompressed bytes of a base stream, with absolute seeks to any
// decompressed byte. Mode 1 takes a zlib datastream; mode 7 a range that starts at
// the FLG byte of one.
#pragma once

#include <cstdint>

#include "filter/abi.h"

HostIo* OpenInflateStream(HostIo* base, uint32_t mode);  // null on failure
int64_t LiveInflateStreams();
// Bytes this stream has produced by inflating, repeats included.
uint64_t InflatedByteCount(HostIo* inflateStream);
