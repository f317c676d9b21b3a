#pragma once

#include "filter/instance.h"

// The open on a released state: zeroes it, takes the host's configuration from the
// file record and answers it, and reads IHDR. Returns the open's status.
uint16_t StartStream(HostIo* hostStream, uint16_t version, HostFileInfo* info, FilterInstance* instance);
