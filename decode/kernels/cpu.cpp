#include "decode/kernels/cpu.h"

#include <atomic>
#include <cstring>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
#endif
#ifdef PNGF_X86_64
#include <cpuid.h>
#endif

namespace kernels {

namespace {
// What the probes of decode/kernels/sets.txt ask, read from the three cpuid leaves they
// need when the table is chosen. libgcc's __builtin_cpu_supports would scan every leaf
// as the library loads, in every process that loads it, and each cpuid traps to the
// hypervisor in a virtual machine (bench/KERNELS.md, processor probe). A name added to
// sets.txt must be added to Has too: the kernel tests compare every probe with libgcc's.
struct Features {
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;  // and the system saves the YMM registers

    static Features Read() {
        Features f;
#ifdef PNGF_X86_64
        unsigned maxLeaf, b, c, d;
        __cpuid(0, maxLeaf, b, c, d);
        unsigned a;
        __cpuid(1, a, b, c, d);
        f.ssse3 = (c & bit_SSSE3) != 0;
        f.sse41 = (c & bit_SSE4_1) != 0;
        // AVX2 needs the OS to save YMM state too: XCR0 bits 1 (SSE) and 2 (AVX).
        bool ymmSaved = false;
        if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
            unsigned lo, hi;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            ymmSaved = (lo & 6) == 6;
        }
        if (ymmSaved && maxLeaf >= 7) {
            __cpuid_count(7, 0, a, b, c, d);
            f.avx2 = (b & bit_AVX2) != 0;
        }
#endif
        return f;
    }

    // A feature as __builtin_cpu_supports names it; a name no set asks for is absent.
    bool Has(const char* name) const {
        if (std::strcmp(name, "ssse3") == 0) return ssse3;
        if (std::strcmp(name, "sse4.1") == 0) return sse41;
        if (std::strcmp(name, "avx2") == 0) return avx2;
        return false;
    }
};
}  // namespace
#define PNGF_CPU_HAS(feature) features.Has(feature)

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

namespace {
// A set runs where its own probe and those of every set before it hold.
bool SupportedBy(Set set, [[maybe_unused]] const Features& features) {
    bool runs = true;
#define PNGF_SET_PROBE(name, probe) \
    runs = runs && (probe);         \
    if (set == Set::name) return runs;
    PNGF_KERNEL_SETS(PNGF_SET_PROBE)
#undef PNGF_SET_PROBE
    return false;
}
}  // namespace

bool Supported(Set set) { return SupportedBy(set, Features::Read()); }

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
        const Features features = Features::Read();
        Set best = Set::Scalar;
        for (Set s : kSets)
            if (SupportedBy(s, features)) best = s;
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
