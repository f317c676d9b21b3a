#include <gtest/gtest.h>

#include "filter/abi.h"

TEST(EntryTable, VersionZeroClearsOnlyTheLastTwo) {
    void* table[kEntryTableSize];
    for (auto& e : table) e = reinterpret_cast<void*>(0x1);
    VwGetRtns(table, 0);
    for (int i = 0; i < 34; ++i) EXPECT_EQ(table[i], reinterpret_cast<void*>(0x1)) << i;
    EXPECT_EQ(table[34], nullptr);
    EXPECT_EQ(table[35], nullptr);
}
