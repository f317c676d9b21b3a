// The host calls made for every PngSuite file and a few crafted inputs, under several
// ways of driving the filter, against the records in tests/data/golden. A change that is meant to leave what the
// host sees alone must leave these digests alone. PNGF_UPDATE_GOLDEN=1 rewrites the files.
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
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/inflate_pool.h"
#include "host/option_store.h"
#include "host/streams.h"
#include "tests/support/call_record.h"
#include "tests/support/fake_stream.h"
#include "tests/support/static_api.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
const std::string kGolden = std::string(SOURCE_DIR) + "/tests/data/golden/calls.txt";
const std::string kGoldenStreams = std::string(SOURCE_DIR) + "/tests/data/golden/stream_ops.txt";

struct Drive {
    const char* name;
    uint32_t flags;          // HostFileInfo.flags
    bool breakAfterSection;  // host option 338781 = 1
    uint32_t rowsPerCall;    // 0: all rows in one call
    bool resume;             // go back to a saved call and read it again
};

const Drive kDrives[] = {
    {"plain", 0, false, 0, false},
    {"xmp-raw", kFileFlagXmpRawData, false, 0, false},
    {"xmp-properties", kFileFlagXmpProperties, false, 0, false},
    {"section-break", 0, true, 0, false},
    {"rows1-resume", 0, false, 1, true},
    {"rows5-resume", 0, false, 5, true},
};

std::vector<std::string> FilesIn(const std::string& dir, bool pngOnly) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n[0] == '.') continue;
            if (!pngOnly || (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// PngSuite, then inputs kept beside the records (copies of the fuzz seeds and the
// sample: text, zTXt, XMP, split image data), each by its path below the source folder.
std::vector<std::string> RecordedFiles() {
    std::vector<std::string> paths;
    for (const std::string& n : FilesIn(kSuite, true)) paths.push_back("tests/data/pngsuite/" + n);
    for (const std::string& n : FilesIn(std::string(SOURCE_DIR) + "/tests/data/golden/inputs", false))
        paths.push_back("tests/data/golden/inputs/" + n);
    return paths;
}

struct DriveRecord {
    std::string calls;    // statuses of every entry point, and the host calls each one made
    StreamOpRecord ops;   // the stream operations each entry point made
};

// The whole record of one drive of one file. The file stream is wrapped in a
// FakeStream, which passes every operation through as it is and logs only the
// filter's own (the host's derived streams read the unwrapped stream).
DriveRecord RecordDrive(const std::string& path, const Drive& d) {
    DriveRecord rec;
    std::string& out = rec.calls;
    HostIo* io = OpenFileStream(path);
    if (!io) {
        out = "no stream\n";
        return rec;
    }
    OptionStore options{};
    if (d.breakAfterSection) SetOption(&options, kHostOptionBreakAfterSection, 1);
    {
        FakeStream fake(io);
        fake.hostReadsUnwrapped = true;
        size_t opsSeen = 0;
        Session s(StaticFilterApi());
        s.host.rowsPerCall = d.rowsPerCall;
        auto mark = [&](const std::string& what, uint32_t status) {
            const std::string line = "> " + what + " = " + std::to_string(status) + "\n";
            out += line;
            out += CallRecord(s.host.events, &s.host);
            s.host.events.clear();
            rec.ops.base += line;
            rec.ops.inflated += line;
            AppendStreamOps(&rec.ops, fake, opsSeen);
            opsSeen = fake.calls.size();
        };
        RowDriver drive(s);
        const uint16_t open = drive.Open(fake.io(), d.flags, d.breakAfterSection ? OptionHandleOf(&options) : 0);
        mark("open", open);
        if (open == kStatusOk) {
            const uint16_t section = drive.Section();
            mark("section", section);
            if (section == kStatusOk) {
                drive.hooks.afterRead = [&](const ReadCallDone& c) {
                    mark("read " + std::to_string(c.call), c.status);
                    return true;
                };
                RowsLoop loop;
                loop.saveRecords = true;
                drive.ReadRows(loop);
                if (d.resume) {
                    // The third call again (or the last one), then the first again.
                    for (size_t k : {std::min<size_t>(2, drive.saved.size() - 1), size_t(0)})
                        mark("again " + std::to_string(k), drive.Reread(k));
                }
            }
        }
        drive.Close();
        mark("close", 0);
    }
    CloseBaseStream(io);
    return rec;
}

// "FILE DRIVE DIGEST..." lines, keyed by "FILE DRIVE", the digests in column order.
using Records = std::map<std::string, std::vector<std::string>>;

Records ReadRecords(const std::string& path, size_t columns) {
    Records records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, drive, digest;
        if (!(fields >> file >> drive)) continue;
        std::vector<std::string>& digests = records[file + " " + drive];
        while (digests.size() < columns && fields >> digest) digests.push_back(digest);
    }
    return records;
}

std::string WriteRecords(const Records& records, const std::vector<std::string>& order) {
    std::string out;
    for (const std::string& key : order) {
        out += key;
        for (const std::string& digest : records.at(key)) out += " " + digest;
        out += "\n";
    }
    return out;
}

bool Skipped(const std::string& what) {
    const char* skip = std::getenv("PNGF_GOLDEN_SKIP");
    if (!skip) return false;
    std::istringstream list(skip);
    std::string item;
    while (std::getline(list, item, ','))
        if (item == what) return true;
    return false;
}

// One column of one golden file against the digests of this run.
void Compare(const std::string& path, const Records& golden, const Records& now, size_t column,
             const std::string& what) {
    if (Skipped(what)) {
        std::printf("[ skipped  ] %s (PNGF_GOLDEN_SKIP)\n", what.c_str());
        return;
    }
    ASSERT_FALSE(golden.empty()) << "no golden records at " << path;
    size_t compared = 0, differing = 0;
    for (const auto& [key, digests] : now) {
        auto it = golden.find(key);
        ASSERT_NE(it, golden.end()) << key << ": no golden record in " << path;
        ASSERT_GT(it->second.size(), column) << key << ": no " << what << " digest in " << path;
        if (digests[column] != it->second[column]) {
            ++differing;
            ADD_FAILURE() << what << ": " << key << ": " << digests[column] << ", golden " << it->second[column];
        }
        ++compared;
    }
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " of " << compared << " records differ";
    EXPECT_EQ(compared, golden.size()) << what << ": golden records for files no longer in the suite";
}

struct RunRecords {
    std::vector<std::string> order;
    Records calls, streams;
};

// Every recorded file under every drive; with PNGF_GOLDEN_DUMP, each record as text.
RunRecords RecordAll(const std::vector<std::string>& files) {
    const char* dump = std::getenv("PNGF_GOLDEN_DUMP");
    RunRecords run;
    for (const std::string& f : files)
        for (const Drive& d : kDrives) {
            const DriveRecord rec = RecordDrive(std::string(SOURCE_DIR) + "/" + f, d);
            const std::string key = f + " " + d.name;
            run.order.push_back(key);
            run.calls[key] = {Digest(rec.calls)};
            run.streams[key] = {Digest(rec.ops.base), Digest(rec.ops.inflated)};
            if (dump) {
                std::string name = f.substr(f.rfind('/') + 1) + "." + d.name;
                std::ofstream(std::string(dump) + "/" + name + ".calls") << rec.calls;
                std::ofstream(std::string(dump) + "/" + name + ".base-ops") << rec.ops.base;
                std::ofstream(std::string(dump) + "/" + name + ".inflate-reads") << rec.ops.inflated;
            }
        }
    return run;
}

void CompareAll(const RunRecords& run) {
    Compare(kGolden, ReadRecords(kGolden, 1), run.calls, 0, "calls");
    const Records goldenStreams = ReadRecords(kGoldenStreams, 2);
    Compare(kGoldenStreams, goldenStreams, run.streams, 0, "base-ops");
    Compare(kGoldenStreams, goldenStreams, run.streams, 1, "inflate-reads");
}

TEST(GoldenCalls, EveryPngSuiteFileMakesTheRecordedCalls) {
    const std::vector<std::string> files = RecordedFiles();
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << kSuite;
    const RunRecords run = RecordAll(files);
    if (const char* update = std::getenv("PNGF_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(kGolden) << WriteRecords(run.calls, run.order);
        std::ofstream(kGoldenStreams) << WriteRecords(run.streams, run.order);
        GTEST_SKIP() << "rewrote " << kGolden << " and " << kGoldenStreams;
    }
    CompareAll(run);
}

// A host that keeps its inflate buffers in a pool from file to file, and sizes the
// cursors by each header it receives, makes the same calls and stream operations.
TEST(GoldenCalls, APoolOfInflateBuffersLeavesTheRecordsAlone) {
    const std::vector<std::string> files = RecordedFiles();
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << kSuite;
    InflatePool pool;
    InflatePoolScope bound(&pool);
    CompareAll(RecordAll(files));
}

}  // namespace
