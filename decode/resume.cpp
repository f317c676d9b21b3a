#include "decode/resume.h"

#include <cstring>

#include "decode/adam7.h"
#include "decode/row_state.h"
#include "decode/stored_row.h"
#include "filter/heap.h"

namespace {

// An entry: the pass row each pass fetched next when it was saved and which passes'
// rows before it the entry holds, then a row of every pass in use, in pass order.
// Entries are found by those positions, not by their call: rows lie at absolute
// positions, so an entry serves any call that stands where it was saved.
struct EntryHeader {
    uint32_t next[adam7::kPassCount];
    uint32_t held;  // bit p: pass p's row is in the entry
};
constexpr uint64_t kHeaderBytes = sizeof(EntryHeader);

uint32_t NextIndex(const StreamState* s, uint32_t pass) {
    return s->interlaceMethod != 0 ? s->save.passRowIndex[pass] : s->save.rowIndex;
}
uint64_t Stride(const RowState& r, uint32_t pass) { return uint64_t{r.passRowBytes[pass]} + 1; }
uint64_t RowOffset(const StreamState* s, uint32_t pass) {
    uint64_t offset = kHeaderBytes;
    for (uint32_t p = 0; p < pass; ++p) offset += Stride(Rows(s), p);
    return offset;
}
uint64_t EntryBytes(const StreamState* s) { return RowOffset(s, PassesInUse(s)); }
EntryHeader HeaderOf(const uint8_t* entry) {
    EntryHeader h;
    std::memcpy(&h, entry, sizeof h);
    return h;
}

// Keeps every other entry: the calls kept are then twice as far apart.
void Thin(RowCache& c) {
    for (uint32_t i = 1; i < c.slotCount; i += 2) HeapReleaseBytes(c.slots[i]);
    for (uint32_t i = 1; 2 * i < c.slotCount; ++i) {
        c.slots[i] = c.slots[2 * i];
        c.slots[2 * i] = nullptr;
    }
    c.interval *= 2;
}

bool Grow(RowCache& c, uint32_t slots) {
    uint32_t count = c.slotCount < 8 ? 8 : 2 * c.slotCount;
    if (count < slots) count = slots;
    if (count > c.maxSlots) count = c.maxSlots;
    auto* grown = static_cast<uint8_t**>(HeapAllocate(sizeof(uint8_t*) * count));
    if (!grown) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = i < c.slotCount ? c.slots[i] : nullptr;
    HeapRelease(c.slots);
    c.slots = grown;
    c.slotCount = count;
    return true;
}

// The nearest known row before pass row t, as the pass row it predicts (0: none, the
// pass decodes from its first row): an entry's row is put in place; the strip and
// the row kept before it are in place already.
uint32_t PutNearestRowBefore(StreamState* s, uint32_t p, uint32_t t) {
    RowState& r = Rows(s);
    uint32_t best = 0;
    const uint8_t* from = nullptr;
    for (uint32_t i = 0; i < r.cache.slotCount; ++i) {
        const uint8_t* entry = r.cache.slots[i];
        if (!entry) continue;
        const EntryHeader h = HeaderOf(entry);
        if ((h.held >> p & 1) && h.next[p] <= t && h.next[p] > best) {
            best = h.next[p];
            from = entry + RowOffset(s, p);
        }
    }
    const PassStrip& strip = r.strip[p];
    const uint32_t afterStrip = strip.first + strip.count;  // a strip lies inside its pass
    if (strip.count != 0 && afterStrip <= t && afterStrip > best) {
        best = afterStrip;
        from = nullptr;
    }
    if (r.prevFor[p] <= t && r.prevFor[p] > best) {
        best = r.prevFor[p];
        from = nullptr;
    }
    if (from) {
        std::memcpy(r.prevRow[p], from, Stride(r, p));
        r.prevFor[p] = best;
    }
    return best;
}

}  // namespace

bool RestorePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    bool restored = true;
    for (uint32_t p = 0; p < PassesInUse(s); ++p) {
        const uint32_t t = NextIndex(s, p);
        // A row with nothing to predict it from, or whose fetch fails without a read.
        if (t >= r.passRowCount[p] || !r.prevRow[p] || PredictorKnown(s, p, t) || !RowInStream(s, p, t)) continue;
        for (uint32_t i = PutNearestRowBefore(s, p, t); i < t; ++i) {
            if (FetchStoredRow(s, p, i).outcome != RowOutcome::Fetched) {
                restored = false;
                break;
            }
        }
    }
    return restored;
}

bool SavePreviousRows(StreamState* s) {
    RowState& r = Rows(s);
    RowCache& c = r.cache;
    EntryHeader h{};
    const uint8_t* rows[adam7::kPassCount] = {};
    for (uint32_t p = 0; p < PassesInUse(s); ++p) {
        h.next[p] = NextIndex(s, p);
        rows[p] = RowBefore(s, p, h.next[p]);
        if (rows[p]) h.held |= 1u << p;
    }
    if (h.held == 0) return true;  // no row decoded yet: a repeat starts from the first rows

    const uint64_t bytes = EntryBytes(s);
    if (c.maxSlots == 0) {
        const uint64_t fit = kRowCacheBudget / bytes;
        c.maxSlots = fit < kRowCacheMinEntries ? kRowCacheMinEntries
                     : fit > kRowCacheSlots    ? kRowCacheSlots
                                               : static_cast<uint32_t>(fit);
        c.interval = 1;
    }
    const uint32_t k = s->save.readCount;
    while (k / c.interval >= c.maxSlots) Thin(c);
    if (k % c.interval != 0) return true;  // between the calls kept
    const uint32_t slot = k / c.interval;
    if (slot >= c.slotCount && !Grow(c, slot + 1)) return false;
    uint8_t*& entry = c.slots[slot];
    if (!entry) entry = HeapAllocateBytes(bytes);
    if (!entry) return false;
    std::memcpy(entry, &h, sizeof h);
    for (uint32_t p = 0; p < PassesInUse(s); ++p)
        if (rows[p]) std::memcpy(entry + RowOffset(s, p), rows[p], Stride(r, p));
    return true;
}

void ReleaseRowCaches(StreamState* s) {
    RowCache& c = Rows(s).cache;
    for (uint32_t i = 0; i < c.slotCount; ++i) HeapReleaseBytes(c.slots[i]);
    HeapRelease(c.slots);
    c = {};
}

void AdoptRowCacheEntry(StreamState* s, uint8_t* entry) {
    RowCache& c = Rows(s).cache;
    c.slots = static_cast<uint8_t**>(HeapAllocate(sizeof(uint8_t*)));
    if (!c.slots) {
        HeapReleaseBytes(entry);
        c = {};
        return;
    }
    c.slots[0] = entry;
    c.slotCount = c.maxSlots = c.interval = 1;
}

uint32_t RowCacheEntries(const StreamState* s) {
    const RowCache& c = Rows(s).cache;
    uint32_t n = 0;
    for (uint32_t i = 0; i < c.slotCount; ++i) n += c.slots[i] != nullptr;
    return n;
}

uint64_t RowCacheBytes(const StreamState* s) {
    return RowCacheEntries(s) * EntryBytes(s) + uint64_t{Rows(s).cache.slotCount} * sizeof(uint8_t*);
}
