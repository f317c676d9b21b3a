// Placeholder until the stream open lands.
#include "filter/instance.h"

extern "C" uint16_t VwStreamOpen(HostIo*, uint16_t, void*, HostFileInfo*, FilterInstance*) {
    return kStatusBadStream;
}
