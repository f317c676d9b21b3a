// Stand-in for the host's utility library: reads one option from the reference
// host's option store.
#include <cstring>

#include "filter/abi.h"
#include "host/host_library.h"
#include "host/option_store.h"

extern "C" PNGF_HOST_LIBRARY_EXPORT int32_t UTGetOption(uint64_t optionHandle, uint32_t optionId, void* value,
                                                        uint32_t* size) {
    auto* store = reinterpret_cast<const OptionStore*>(optionHandle);
    if (!store || !value || !size) return -1;
    uint32_t count = store->count;
    if (count > sizeof(store->entries) / sizeof(store->entries[0])) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (store->entries[i].id != optionId) continue;
        uint32_t n = *size < 4 ? *size : 4;
        std::memcpy(value, store->entries[i].value, n);
        *size = n;
        return 0;
    }
    return -1;  // unknown option: the caller's preset value stays
}
