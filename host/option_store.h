// The reference host's option store. An option handle is the store's address; the
// quelmar stand-in reads 4-byte values from it.
#pragma once

#include <cstdint>

extern "C" {
struct OptionEntry {
    uint32_t id;
    uint8_t value[4];  // little-endian
};
struct OptionStore {
    uint32_t count;
    OptionEntry entries[16];
};
}

inline uint64_t OptionHandleOf(OptionStore* store) { return reinterpret_cast<uint64_t>(store); }

// Adds or replaces an option; false when the store is full.
bool SetOption(OptionStore* store, uint32_t id, uint32_t value);
