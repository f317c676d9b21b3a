/*
 * Feeds a stream to the host as characters until a read brings nothing or fails, then flushes the
 * remainder.
 */
#include "filter/host_calls.h"
#include "text/text_parts.h"

void PutDecompressedChars(const FilterInstance* instance, HostIo* stream, uint32_t charset, CharBatch* batch) {
    if (!stream) return;
    uint8_t buffer[kInflatedReadSize];
    for (;;) {
        uint32_t got = 0;
        int32_t r = io::Read(stream, buffer, kInflatedReadSize, &got);
        if (got == 0) break;
        // Bytes delivered along with a failing status still count.
        AppendUnits(instance, batch, buffer, got, charset);
        if (r != kIoOk) break;
    }
    FlushUnits(instance, batch, charset);
}
