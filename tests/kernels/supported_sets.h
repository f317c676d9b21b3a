// The kernel sets this processor runs, in the order of kernels::kSets (the scalar
// reference first, the widest last), for tests that force every one of them.
#pragma once

#include <vector>

#include "decode/kernels/cpu.h"

inline std::vector<kernels::Set> SupportedSets() {
    std::vector<kernels::Set> sets;
    for (kernels::Set s : kernels::kSets)
        if (kernels::Supported(s)) sets.push_back(s);
    return sets;
}

// Each supported set's own table.
inline std::vector<kernels::Table> SupportedTables() {
    std::vector<kernels::Table> tables;
    for (kernels::Set s : SupportedSets()) tables.push_back(kernels::TableFor(s));
    return tables;
}
