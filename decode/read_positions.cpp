// Noting and restoring the host stream's position for a later return.
#include "filter/host_calls.h"
#include "filter/instance.h"

extern "C" uint16_t VwStreamTell(HostIo*, FilterInstance* instance) {
    StreamState* s = &instance->state;
    if (!s->hostIo) return 1;
    uint32_t position = 0;
    io::Tell(s->hostIo, &position);  // a tell that writes nothing leaves 0
    s->save.savedPosition = position;
    return 0;
}

extern "C" uint16_t VwStreamSeek(HostIo*, FilterInstance* instance) {
    StreamState* s = &instance->state;
    if (s->hostIo) io::Seek(s->hostIo, kSeekAbsolute, static_cast<int32_t>(s->save.savedPosition));
    return 0;
}
