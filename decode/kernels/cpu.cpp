#include "decode/kernels/cpu.h"

#ifdef PNGF_TEST_HOOKS
#include <atomic>
#endif

namespace kernels {

namespace {

#ifdef PNGF_TEST_HOOKS
std::atomic<const Table*> used{nullptr};
#endif

struct Features {
    bool ssse3 = false, sse41 = false, avx2 = false;
};

Features Probe() {
    Features f;
#ifdef PNGF_X86_64
    // Reads what libgcc found; nothing of the library's own is written.
    __builtin_cpu_init();  // may run before libgcc's own constructor
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.sse41 = __builtin_cpu_supports("sse4.1");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}

}  // namespace

const char* SetName(Set set) {
    switch (set) {
        case Set::Scalar: return "Scalar";
        case Set::Sse2: return "Sse2";
        case Set::Ssse3: return "Ssse3";
        case Set::Sse41: return "Sse41";
        case Set::Avx2: return "Avx2";
    }
    return "?";
}

bool Supported(Set set) {
#ifdef PNGF_X86_64
    switch (set) {
        case Set::Scalar:
        case Set::Sse2: return true;
        case Set::Ssse3: return Probe().ssse3;
        case Set::Sse41: return Probe().ssse3 && Probe().sse41;
        case Set::Avx2: return Probe().ssse3 && Probe().sse41 && Probe().avx2;
    }
    return false;
#else
    return set == Set::Scalar;
#endif
}

// Each set starts from the one below it, so an entry a set has no kernel for keeps
// the best one below. The gains each set measured are noted where it fills its entries.
Table TableFor(Set set) {
    Table t{};
    t.set = set;
    FillScalar(t);
#ifdef PNGF_X86_64
    if (set == Set::Scalar) return t;
    FillSse2(t);
    FillConvertSse2(t);
    FillPlaceSse2(t);
    if (set == Set::Sse2) return t;
    FillUnfilterSsse3(t);
    FillConvertSsse3(t);
    FillPlaceSsse3(t);
    if (set == Set::Ssse3) return t;
    FillSse41(t);
    if (set == Set::Sse41) return t;
    FillAvx2(t);
    FillPlaceAvx2(t);
#else
    (void)set;
#endif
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
