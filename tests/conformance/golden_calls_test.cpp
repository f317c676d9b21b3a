// The host calls made for every PngSuite file and a few crafted inputs, under several
// ways of driving the filter, against the records in tests/data/golden
// (tests/support/golden_records.h). A change that is meant to leave what the host sees
// alone must leave these digests alone. PNGF_UPDATE_GOLDEN=1 rewrites the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/inflate_pool.h"
#include "tests/support/golden_records.h"
#include "tests/support/static_api.h"

namespace {

TEST(GoldenCalls, EveryPngSuiteFileMakesTheRecordedCalls) {
    const std::vector<std::string> files = GoldenFiles(SOURCE_DIR);
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << PNGSUITE_DIR;
    const GoldenRun run = RecordGolden(StaticFilterApi(), SOURCE_DIR, files, kGoldenDrives);
    if (const char* update = std::getenv("PNGF_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        WriteGolden(run, SOURCE_DIR);
        GTEST_SKIP() << "rewrote the golden records in " << SOURCE_DIR << "/tests/data/golden";
    }
    CompareGolden(run, SOURCE_DIR);
}

// A host that keeps its inflate buffers in a pool from file to file, and sizes the
// cursors by each header it receives, makes the same calls and stream operations.
TEST(GoldenCalls, APoolOfInflateBuffersLeavesTheRecordsAlone) {
    const std::vector<std::string> files = GoldenFiles(SOURCE_DIR);
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << PNGSUITE_DIR;
    InflatePool pool;
    InflatePoolScope bound(&pool);
    CompareGolden(RecordGolden(StaticFilterApi(), SOURCE_DIR, files, kGoldenDrives), SOURCE_DIR);
}

}  // namespace
