// Placeholder until the decompressing stream lands: every open fails.
#include "host/inflate_stream.h"

HostIo* OpenInflateStream(HostIo*, uint32_t) { return nullptr; }
int64_t LiveInflateStreams() { return 0; }
uint64_t InflatedByteCount(HostIo*) { return 0; }
