// A few suite files through the shared library, loaded with dlopen and driven only
// through its entry table, as a host does.
#include <gtest/gtest.h>

#include <string>

#include "host/filter_api.h"
#include "tests/support/filter_run.h"
#include "tests/support/libpng_oracle.h"

namespace {

// Checks the built library from outside: the fixture loads it before each test, hands its entry
// table to RunFilter through api_, and unloads it afterwards. One test compares decoded pixels
// with libpng's. The other pins down what a host sees when the open fails, and when a file opens
// but yields no rows.
const std::string kSuite = PNGSUITE_DIR;

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so
        // UnloadFilterApi then receives api_ as the failed load left it.
        ASSERT_TRUE(LoadFilterApi(std::string(TEST_BIN_DIR) + "/libpngfilter.so", &api_, &error)) << error;
    }
    void TearDown() override { UnloadFilterApi(&api_); }
    FilterApi api_;
};

TEST_F(LoadedLibrary, DecodesLikeTheOracle) {
    for (const char* file : {"basn0g01.png", "basn3p02.png", "basi6a16.png", "tbrn2c08.png", "s35i3p04.png",
                             "tbwn0g16.png", "xs4n0g01.png"}) {
        SCOPED_TRACE(file);
        // xs4n0g01 differs from basn0g01 only in its signature.
        const std::string reference = std::string(file) == "xs4n0g01.png" ? "basn0g01.png" : file;
        OracleImage want;
        std::string error;
        ASSERT_TRUE(DecodeWithOracle(kSuite + "/" + reference, &want, &error)) << error;
        FilterRun run = RunFilter(api_, kSuite + "/" + file);
        ASSERT_EQ(run.openStatus, kStatusOk);
        ASSERT_EQ(run.sectionStatus, kStatusOk);
        EXPECT_EQ(run.image.rowsPlaced(), want.height);
        EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
        EXPECT_EQ(FirstDifference(run.image.pixels(), want.rgba, want.width), "");
    }
}

TEST_F(LoadedLibrary, RefusesWhatTheOpenRefuses) {
    for (const char* file : {"xd9n2c08.png", "xlfn0g04.png"}) {
        FilterRun run = RunFilter(api_, kSuite + "/" + file);
        EXPECT_EQ(run.openStatus, kStatusBadStream) << file;
        EXPECT_TRUE(run.events.empty()) << file;
    }
    RunOptions options;
    options.minReadCalls = 2;
    FilterRun none = RunFilter(api_, kSuite + "/xdtn0g01.png", options);
    EXPECT_EQ(none.sectionStatus, kStatusOk);
    EXPECT_EQ(none.Count(Rtn::PutScanLine), 0u);
    // One break for each of the two read calls asked for: a call made after the rows have run out
    // reports the same end again.
    EXPECT_EQ(none.CountBreaks(kBreakNoMoreRows), 2u);
}

}  // namespace
