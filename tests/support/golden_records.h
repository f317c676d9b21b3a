// The golden records of tests/data/golden: the host calls and stream operations that
// every PngSuite file and crafted input makes under several ways of driving the
// filter, as digests. The golden calls test (tests/conformance) checks the static
// filter against them on Linux, the Windows test host (tests/windows) the DLL.
//
// Three records per file and drive, from one run:
//   calls.txt       the host output routines called (digest of CallRecord)
//   stream_ops.txt  two digests: the stream operations on the base file stream and on
//                   the streams derived from it (range reads, every derived open and
//                   close), then the reads, seeks and tells of the decompressing
//                   streams (kind 19), the filter's own requests, which a change may make
//                   fewer and larger without changing anything else (AppendStreamOps)
// PNGF_GOLDEN_SKIP=inflate-reads (or calls, base-ops; comma-separated) leaves those out
// of the comparison. PNGF_GOLDEN_DUMP=DIR writes every record as text,
// DIR/NAME.DRIVE.{calls,base-ops,inflate-reads}, so two runs can be compared with diff.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/filter_api.h"

struct GoldenDrive {
    const char* name;
    uint32_t flags;          // HostFileInfo.flags
    bool breakAfterSection;  // host option 338781 = 1
    uint32_t rowsPerCall;    // 0: all rows in one call
    bool resume;             // go back to a saved call and read it again
    bool xmpReader;          // the host's XMP reader reports what it finds
};
extern const std::vector<GoldenDrive> kGoldenDrives;

// PngSuite, then the inputs kept beside the records, each by its path below `sourceDir`.
std::vector<std::string> GoldenFiles(const std::string& sourceDir);

// "FILE DRIVE DIGEST..." lines, keyed by "FILE DRIVE", the digests in column order.
using GoldenRecords = std::map<std::string, std::vector<std::string>>;
GoldenRecords ReadGoldenRecords(const std::string& path, size_t columns);
std::string WriteGoldenRecords(const GoldenRecords& records, const std::vector<std::string>& order);

struct GoldenRun {
    std::vector<std::string> order;  // "FILE DRIVE", as run
    GoldenRecords calls, streams;
};

// Every file under every drive, through `api`, the files read below `sourceDir`;
// with PNGF_GOLDEN_DUMP, each record as text.
GoldenRun RecordGolden(const FilterApi& api, const std::string& sourceDir, const std::vector<std::string>& files,
                       const std::vector<GoldenDrive>& drives);

// Each digest of the run against tests/data/golden below `sourceDir`, as test failures;
// every golden record of the drives run must have been made.
void CompareGolden(const GoldenRun& run, const std::string& sourceDir);
// Rewrites the golden files from the run (PNGF_UPDATE_GOLDEN=1).
void WriteGolden(const GoldenRun& run, const std::string& sourceDir);
