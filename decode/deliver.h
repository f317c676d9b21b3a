// Scanline delivery: one VwStreamRead call hands rows to the host until its break
// routine ends the call.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// One read call: rows from where the save record stands until the host's break
// routine ends the call, then the previous rows kept for a repeat of the next call.
void ServeReadCall(HostIo* stream, FilterInstance* instance);

// Every buffer and stream a read needs is in place.
bool ReadyToRead(const StreamState* s);
