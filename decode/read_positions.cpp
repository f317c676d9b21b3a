// Noting and restoring the host stream's position for a later return.
#include "decode/read_positions.h"

#include "filter/host_calls.h"

bool NoteStreamPosition(StreamState* s) {
    if (!s->hostIo) return false;
    uint32_t position = 0;
    io::Tell(s->hostIo, &position);  // a tell that writes nothing leaves 0
    s->save.savedPosition = position;
    return true;
}

void ReturnToStreamPosition(StreamState* s) {
    if (s->hostIo) io::Seek(s->hostIo, kSeekAbsolute, static_cast<int32_t>(s->save.savedPosition));
}
