/*
 * Widens bytes to 16-bit units and hands them to the host in batches of at most 256. Appending
 * flushes only a full batch, so the caller must flush the rest.
 */
#include "filter/host_calls.h"
#include "text/text_parts.h"

void AppendUnits(const FilterInstance* instance, CharBatch* batch, const uint8_t* bytes, uint32_t count,
                 uint32_t charset) {
    while (count > 0) {
        uint32_t room = kBatchUnits - batch->count;
        uint32_t take = count < room ? count : room;
        uint16_t* out = batch->units + batch->count;
        for (uint32_t k = 0; k < take; ++k) out[k] = bytes[k];
        batch->count += take;
        bytes += take;
        count -= take;
        // From an empty batch, 600 bytes go out as 256 and 256, and 88 stay waiting.
        if (batch->count == kBatchUnits) FlushUnits(instance, batch, charset);
    }
}

void FlushUnits(const FilterInstance* instance, CharBatch* batch, uint32_t charset) {
    if (batch->count == 0) return;
    hostcall::PutChars(instance, batch->units, batch->count, charset);
    batch->count = 0;
}
