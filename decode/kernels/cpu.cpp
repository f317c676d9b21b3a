#include "decode/kernels/cpu.h"

// What a probe of decode/kernels/sets.txt asks: a feature as __builtin_cpu_supports
// names it. It reads what libgcc found; nothing of the library's own is written, and
// __builtin_cpu_init first, since this may run before libgcc's own constructor.
#define PNGF_CPU_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))

#ifdef PNGF_TEST_HOOKS
#include <atomic>
#endif

namespace kernels {

#ifdef PNGF_TEST_HOOKS
namespace {
std::atomic<const Table*> used{nullptr};
}  // namespace
#endif

const char* SetName(Set set) {
#define PNGF_SET_CASE(name, probe) \
    case Set::name: return #name;
    switch (set) { PNGF_KERNEL_SETS(PNGF_SET_CASE) }
#undef PNGF_SET_CASE
    return "?";
}

// A set runs where its own probe and those of every set before it hold.
bool Supported(Set set) {
    bool runs = true;
#define PNGF_SET_PROBE(name, probe) \
    runs = runs && (probe);         \
    if (set == Set::name) return runs;
    PNGF_KERNEL_SETS(PNGF_SET_PROBE)
#undef PNGF_SET_PROBE
    return false;
}

// Each set starts from the ones before it, so an entry a set has no kernel for keeps
// the best one before it. The gains each set measured are noted where it fills its
// entries.
Table TableFor(Set set) {
    Table t{};
    t.set = set;
#define PNGF_FILL_CALL(family, name) \
    if (Set::name <= set) Fill##family##name(t);
    PNGF_KERNEL_FILLS(PNGF_FILL_CALL)
#undef PNGF_FILL_CALL
    return t;
}

// The library's one writable global: the table, filled on first use (a function-
// local static is initialised once, whichever thread comes first).
const Table& Active() {
    static const Table table = [] {
        Set best = Set::Scalar;
        for (Set s : kSets)
            if (Supported(s)) best = s;
        return TableFor(best);
    }();
#ifdef PNGF_TEST_HOOKS
    if (const Table* t = used.load(std::memory_order_relaxed)) return *t;
#endif
    return table;
}

#ifdef PNGF_TEST_HOOKS
void UseTable(const Table* table) { used.store(table, std::memory_order_relaxed); }
#endif

Set ActiveSet() { return Active().set; }

}  // namespace kernels
