/*
 * Keeps ids unique: a known id is overwritten in place, a new one appended.
 */
#include "host/option_store.h"

#include <cstring>

bool SetOption(OptionStore* store, uint32_t id, uint32_t value) {
    // Shifts fix the byte order whatever the machine: 0x01020304 is stored as 04 03 02 01.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    for (uint32_t i = 0; i < store->count; ++i)
        if (store->entries[i].id == id) {
            std::memcpy(store->entries[i].value, bytes, 4);
            return true;
        }
    if (store->count >= sizeof(store->entries) / sizeof(store->entries[0])) return false;
    store->entries[store->count].id = id;
    std::memcpy(store->entries[store->count].value, bytes, 4);
    ++store->count;
    return true;
}
