#include "decode/kernels/cpu.h"

// What a probe of decode/kernels/sets.txt asks: a feature as __builtin_cpu_supports
// names it. It reads what libgcc found; nothing of the library's own is written, and
// __builtin_cpu_init first, since this may run before libgcc's own constructor.
#define PNGF_CPU_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))

#include <atomic>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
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
// the best one before it. Why each set takes each entry is noted where it fills them;
// the figures are in bench/KERNELS.md.
Table TableFor(Set set) {
    Table t{};
    t.set = set;
#define PNGF_FILL_CALL(family, name) \
    if (Set::name <= set) Fill##family##name(t);
    PNGF_KERNEL_FILLS(PNGF_FILL_CALL)
#undef PNGF_FILL_CALL
    return t;
}

namespace {
// Lets the thread that fills the table run. On Windows std::this_thread::yield is a
// pthreads library's, which the DLL would carry whole for this one call.
void LetOthersRun() {
#ifdef _WIN32
    SwitchToThread();
#else
    std::this_thread::yield();
#endif
}

// The library's one writable global: the table of the widest set the processor has,
// filled by the first caller; one that comes while it is filled waits. A function-
// local static would do the same through the C++ runtime's guard, which the library
// does not link.
Table active;
enum : uint8_t { kNotFilled, kFilling, kFilled };
std::atomic<uint8_t> activeState{kNotFilled};

void FillActive() {
    uint8_t expected = kNotFilled;
    if (activeState.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
        Set best = Set::Scalar;
        for (Set s : kSets)
            if (Supported(s)) best = s;
        active = TableFor(best);
        activeState.store(kFilled, std::memory_order_release);
        return;
    }
    while (activeState.load(std::memory_order_acquire) != kFilled) LetOthersRun();
}
}  // namespace

const Table& Active() {
#ifdef PNGF_TEST_HOOKS
    if (const Table* t = used.load(std::memory_order_relaxed)) return *t;
#endif
    if (activeState.load(std::memory_order_acquire) != kFilled) FillActive();
    return active;
}

#ifdef PNGF_TEST_HOOKS
void UseTable(const Table* table) { used.store(table, std::memory_order_relaxed); }
#endif

Set ActiveSet() { return Active().set; }

}  // namespace kernels
