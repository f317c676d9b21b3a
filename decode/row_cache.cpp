/*
 * Holds a bounded table of row entries, indexed by call number divided by a spacing. Keep picks
 * the slot, doubles the spacing through Thin when the call lies past the last allowed slot, and
 * enlarges the table through Grow. Nearest ignores call numbers and searches the positions in the
 * entry headers.
 */
#include "decode/row_cache.h"

#include <cstring>

#include "filter/heap.h"

namespace {

CacheEntryHeader HeaderOf(const uint8_t* entry) {
    CacheEntryHeader h;
    std::memcpy(&h, entry, sizeof h);
    return h;
}

}  // namespace

// Keeps every other entry: the calls kept are then twice as far apart.
void RowCache::Thin() {
    for (uint32_t i = 1; i < slotCount_; i += 2) HeapReleaseBytes(slots_[i]);
    // Slot 2i held call 2i * interval_, which belongs in slot i once the interval doubles.
    for (uint32_t i = 1; 2 * i < slotCount_; ++i) {
        slots_[i] = slots_[2 * i];
        slots_[2 * i] = nullptr;
    }
    interval_ *= 2;
}

bool RowCache::Grow(uint32_t slots) {
    uint32_t count = slotCount_ < 8 ? 8 : 2 * slotCount_;
    if (count < slots) count = slots;
    if (count > maxSlots_) count = maxSlots_;
    auto* grown = static_cast<uint8_t**>(HeapAllocate(sizeof(uint8_t*) * count));
    if (!grown) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = i < slotCount_ ? slots_[i] : nullptr;
    HeapRelease(slots_);
    slots_ = grown;
    slotCount_ = count;
    return true;
}

bool RowCache::Keep(uint32_t call, uint64_t bytes, const CacheEntryHeader& header, uint8_t** entry) {
    *entry = nullptr;
    // The limit is set once from the first entry's size, which must not be zero: entries of 1 MiB
    // give 64 slots, entries of 64 MiB give the minimum of 2.
    if (maxSlots_ == 0) {
        const uint64_t fit = kRowCacheBudget / bytes;
        maxSlots_ = fit < kRowCacheMinEntries ? kRowCacheMinEntries
                    : fit > kRowCacheSlots    ? kRowCacheSlots
                                              : static_cast<uint32_t>(fit);
        interval_ = 1;
    }
    while (call / interval_ >= maxSlots_) Thin();
    if (call % interval_ != 0) return true;  // between the calls kept
    const uint32_t slot = call / interval_;
    if (slot >= slotCount_ && !Grow(slot + 1)) return false;
    // Taken only after Grow, which replaces the table. A repeated call finds its old entry here
    // and overwrites it.
    uint8_t*& kept = slots_[slot];
    if (!kept) kept = HeapAllocateBytes(bytes);  // every entry of a section has one size
    if (!kept) return false;
    std::memcpy(kept, &header, sizeof header);
    *entry = kept;
    return true;
}

const uint8_t* RowCache::Nearest(uint32_t pass, uint32_t index, uint32_t* next) const {
    const uint8_t* best = nullptr;
    *next = 0;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        const uint8_t* entry = slots_[i];
        if (!entry) continue;
        const CacheEntryHeader h = HeaderOf(entry);
        // Starting from 0, the strict comparison keeps the first of several entries with equal
        // positions.
        if ((h.held >> pass & 1) && h.next[pass] <= index && h.next[pass] > *next) {
            *next = h.next[pass];
            best = entry;
        }
    }
    return best;
}

void RowCache::Release() {
    for (uint32_t i = 0; i < slotCount_; ++i) HeapReleaseBytes(slots_[i]);
    HeapRelease(slots_);
    *this = {};
}
