// Placeholder until the section start lands.
#include "filter/instance.h"

extern "C" uint16_t VwStreamSection(HostIo*, FilterInstance*) { return kStatusBadStream; }
