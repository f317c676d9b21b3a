// Placeholder until row delivery lands: every read is refused.
#include "filter/host_calls.h"
#include "filter/instance.h"

extern "C" uint16_t VwStreamRead(HostIo*, FilterInstance* instance) {
    hostcall::PutBreak(instance, kBreakNoMoreRows);
    return 0;
}
