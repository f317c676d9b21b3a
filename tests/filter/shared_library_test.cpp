// The shared library as a host sees it: loaded with dlopen, used only through the
// entry table, exporting exactly its entry names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "filter/abi.h"
#include "host/filter_api.h"

namespace {

// The build supplies the directory, so the library just built is tested and not an installed one.
const std::string kLibrary = std::string(TEST_BIN_DIR) + "/libpngfilter.so";

// Compares whole sets, so an internal symbol that becomes visible fails the test just as a missing
// entry does.
TEST(SharedLibrary, ExportsExactlyTheEntryNames) {
    std::string command = "nm -D --defined-only '" + kLibrary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // nm prints address, type and name, so the name is whatever follows the last space.
        size_t space = s.rfind(' ');
        if (space != std::string::npos) names.insert(s.substr(space + 1));
    }
    // Also fails if nm could not read the library, which would otherwise look like a list with
    // missing names.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "SODummy",         "VwAllocProc",      "VwDoSpecial",    "VwFreeProc",      "VwGetData",
        "VwGetInfo",       "VwGetRtns",        "VwGetSectionData", "VwLocalDown",   "VwLocalUp",
        "VwSetData",       "VwSetSectionData", "VwSetSoRtn",     "VwSetUser",       "VwStreamClose",
        "VwStreamOpen",    "VwStreamRead",     "VwStreamReadRecord", "VwStreamSection", "VwStreamSeek",
        "VwStreamTell"};
    EXPECT_EQ(names, expected);
}

TEST(SharedLibrary, AliasesAreTheDummyRoutine) {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not at some
    // later call.
    void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    void* dummy = dlsym(lib, "SODummy");
    EXPECT_EQ(dlsym(lib, "VwGetSectionData"), dummy);
    EXPECT_EQ(dlsym(lib, "VwSetSectionData"), dummy);
    EXPECT_EQ(dlsym(lib, "VwStreamReadRecord"), dummy);
    dlclose(lib);
}

TEST(SharedLibrary, AHostUsesOnlyTheEntryTable) {
    FilterApi api;
    std::string error;
    ASSERT_TRUE(LoadFilterApi(kLibrary, &api, &error)) << error;
    uint16_t version = 0;
    // Needs no instance: a host can ask for the version before it allocates one.
    ASSERT_EQ(api.getInfo(&version, 7), 1u);
    EXPECT_EQ(version, kInterfaceVersion);

    FilterInstance* inst = api.allocProc();
    ASSERT_NE(inst, nullptr);
    uint64_t cell = 0;
    api.localUp(7, &cell, inst);
    EXPECT_EQ(cell, 7u);
    api.setUser(1, 2, inst);
    std::array<uint8_t, 48> record{};
    // Any bytes must survive the round trip, since the filter stores the record without
    // interpreting it.
    record.fill(0x42);
    api.setData(record.data(), inst);
    std::array<uint8_t, 48> back{};
    api.getData(back.data(), inst);
    EXPECT_EQ(record, back);
    api.freeProc(inst);
    // Comes after freeProc, whose code lives in the library being unloaded.
    UnloadFilterApi(&api);
}

}  // namespace
