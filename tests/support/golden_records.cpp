/*
 * Plays a fixed set of PNG files through the filter under several host behaviours and compares
 * what happened with records stored in the source tree. Each file and drive pair yields three
 * texts (host calls, operations on the base stream, reads through the inflating stream), of which
 * the digests are kept under the key "file drive". RecordGolden collects them, and then either
 * CompareGolden checks them against the two golden files or WriteGolden replaces those files. A
 * digest shows only that something changed; the texts themselves can be dumped for comparison
 * through PNGF_GOLDEN_DUMP.
 */
#include "tests/support/golden_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/drive_rows.h"
#include "host/option_store.h"
#include "host/streams.h"
#include "tests/support/call_record.h"
#include "tests/support/fake_stream.h"

// The name is the last word of each record's key, so it must be unique and hold no space. Renaming
// a drive leaves its golden records unmatched until they are written again.
const std::vector<GoldenDrive> kGoldenDrives = {
    {"plain", 0, false, 0, false, false},
    {"xmp-raw", kFileFlagXmpRawData, false, 0, false, false},
    {"xmp-properties", kFileFlagXmpProperties, false, 0, false, true},
    {"section-break", 0, true, 0, false, false},
    {"rows1-resume", 0, false, 1, true, false},
    {"rows5-resume", 0, false, 5, true, false},
};

namespace {

const char kGoldenCalls[] = "tests/data/golden/calls.txt";
const char kGoldenStreams[] = "tests/data/golden/stream_ops.txt";

std::vector<std::string> FilesIn(const std::string& dir, bool pngOnly) {
    std::vector<std::string> names;
    // With the error code, a directory that can't be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
        const std::string n = e.path().filename().string();
        if (n[0] == '.') continue;
        if (!pngOnly || (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)) names.push_back(n);
    }
    // Directory iteration has no specified order; sorting keeps the lines of the golden files in
    // the same order on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Both parts are divided by the same "> step = status" lines, so an operation can be matched to
// the entry point that caused it.
struct DriveRecord {
    std::string calls;    // statuses of every entry point, and the host calls each one made
    StreamOpRecord ops;   // the stream operations each entry point made
};

// The whole record of one drive of one file. The file stream is wrapped in a
// FakeStream, which passes every operation through as it is and logs only the
// filter's own (the host's derived streams read the unwrapped stream).
DriveRecord RecordDrive(const FilterApi& api, const std::string& path, const GoldenDrive& d) {
    DriveRecord rec;
    std::string& out = rec.calls;
    HostIo* io = OpenFileStream(path);
    if (!io) {
        // This text is digested like any other, so a file that can't be opened shows up as a
        // differing record.
        out = "no stream\n";
        return rec;
    }
    OptionStore options{};
    if (d.breakAfterSection) SetOption(&options, kHostOptionBreakAfterSection, 1);
    {
        // The inner block ends the session first and the wrapper second, both before the base
        // stream below them is closed.
        FakeStream fake(io);
        fake.hostReadsUnwrapped = true;
        size_t opsSeen = 0;
        Session s(api);
        s.host.rowsPerCall = d.rowsPerCall;
        // Closes one step: writes its heading to all three texts, then what happened since the
        // previous mark. Clearing the events and moving opsSeen forward keep a step from repeating
        // the earlier ones, so it must run right after each entry point.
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
                // The resume part below picks its calls from these saved records.
                loop.saveRecords = true;
                drive.ReadRows(loop);
                // With 5 saved calls this rereads 2 and then 0; with 2 saved, 1 and then 0; with a
                // single one, call 0 twice.
                if (d.resume) {
                    // The third call again (or the last one), then the first again.
                    for (size_t k : {std::min<size_t>(2, drive.saved.size() - 1), size_t(0)})
                        mark("again " + std::to_string(k), drive.Reread(k));
                }
            }
        }
        // Also reached when open or section was refused, so the calls made while closing are part
        // of every record. The 0 in the mark is a constant, not a status.
        drive.Close();
        mark("close", 0);
    }
    CloseBaseStream(io);
    return rec;
}

// Items must match exactly, without spaces: "calls,base-ops" skips two of the three comparisons.
bool Skipped(const std::string& what) {
    const char* skip = std::getenv("PNGF_GOLDEN_SKIP");
    if (!skip) return false;
    std::istringstream list(skip);
    std::string item;
    while (std::getline(list, item, ','))
        if (item == what) return true;
    return false;
}

// "tests/data/pngsuite/a.png rows1-resume" gives "rows1-resume".
std::string DriveOf(const std::string& key) { return key.substr(key.rfind(' ') + 1); }

// One column of one golden file against the digests of this run.
void Compare(const std::string& path, const GoldenRecords& golden, const GoldenRecords& now, size_t column,
             const std::string& what) {
    if (Skipped(what)) {
        std::printf("[ skipped  ] %s (PNGF_GOLDEN_SKIP)\n", what.c_str());
        return;
    }
    // A failed ASSERT leaves only this function, so the other columns are still compared.
    ASSERT_FALSE(golden.empty()) << "no golden records at " << path;
    // A run may use only some of the drives; golden records of the others must not count as
    // missing.
    std::set<std::string> drivesRun;
    for (const auto& entry : now) drivesRun.insert(DriveOf(entry.first));
    size_t compared = 0, differing = 0, expected = 0;
    for (const auto& [key, digests] : now) {
        auto it = golden.find(key);
        ASSERT_NE(it, golden.end()) << key << ": no golden record in " << path;
        ASSERT_GT(it->second.size(), column) << key << ": no " << what << " digest in " << path;
        if (digests[column] != it->second[column]) {
            ++differing;
            // Not fatal, so one run lists every differing record.
            ADD_FAILURE() << what << ": " << key << ": " << digests[column] << ", golden " << it->second[column];
        }
        ++compared;
    }
    // Every key of the run was found in the golden file by now, so a difference means extra golden
    // records. With 100 files recorded and a run of 98 under one drive, compared is 98 and
    // expected 100.
    for (const auto& entry : golden) expected += drivesRun.count(DriveOf(entry.first));
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " of " << compared << " records differ";
    EXPECT_EQ(compared, expected) << what << ": golden records for files no longer in the suite";
}

}  // namespace

// Paths are relative to the source directory, which keeps the keys independent of where the tree
// lies.
std::vector<std::string> GoldenFiles(const std::string& sourceDir) {
    std::vector<std::string> paths;
    for (const std::string& n : FilesIn(sourceDir + "/tests/data/pngsuite", true))
        paths.push_back("tests/data/pngsuite/" + n);
    // Copies of the fuzz seeds and the sample: text, zTXt, XMP, split image data.
    for (const std::string& n : FilesIn(sourceDir + "/tests/data/golden/inputs", false))
        paths.push_back("tests/data/golden/inputs/" + n);
    return paths;
}

// A missing file gives no records, and a line with fewer than two words is passed over. Digests
// beyond the column count are dropped; a line with too few is kept short, for Compare to report.
GoldenRecords ReadGoldenRecords(const std::string& path, size_t columns) {
    GoldenRecords records;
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

// Every key in the order must have a record, since at() throws otherwise. The output is the
// space-separated form ReadGoldenRecords parses.
std::string WriteGoldenRecords(const GoldenRecords& records, const std::vector<std::string>& order) {
    std::string out;
    for (const std::string& key : order) {
        out += key;
        for (const std::string& digest : records.at(key)) out += " " + digest;
        out += "\n";
    }
    return out;
}

GoldenRun RecordGolden(const FilterApi& api, const std::string& sourceDir, const std::vector<std::string>& files,
                       const std::vector<GoldenDrive>& drives) {
    const char* dump = std::getenv("PNGF_GOLDEN_DUMP");
    GoldenRun run;
    for (const std::string& f : files)
        for (const GoldenDrive& d : drives) {
            const DriveRecord rec = RecordDrive(api, sourceDir + "/" + f, d);
            const std::string key = f + " " + d.name;
            run.order.push_back(key);
            run.calls[key] = {Digest(rec.calls)};
            // The order here fixes the column numbers in the stream file: 0 for base operations, 1
            // for inflated reads. CompareGolden relies on it.
            run.streams[key] = {Digest(rec.ops.base), Digest(rec.ops.inflated)};
            if (dump) {
                // Only the last path component is used, so dumps lie flat in the directory, which
                // must already exist: "a.png.plain.calls".
                std::string name = f.substr(f.rfind('/') + 1) + "." + d.name;
                std::ofstream(std::string(dump) + "/" + name + ".calls", std::ios::binary) << rec.calls;
                std::ofstream(std::string(dump) + "/" + name + ".base-ops", std::ios::binary) << rec.ops.base;
                std::ofstream(std::string(dump) + "/" + name + ".inflate-reads", std::ios::binary) << rec.ops.inflated;
            }
        }
    return run;
}

void CompareGolden(const GoldenRun& run, const std::string& sourceDir) {
    const std::string calls = sourceDir + "/" + kGoldenCalls, streams = sourceDir + "/" + kGoldenStreams;
    Compare(calls, ReadGoldenRecords(calls, 1), run.calls, 0, "calls");
    const GoldenRecords goldenStreams = ReadGoldenRecords(streams, 2);
    Compare(streams, goldenStreams, run.streams, 0, "base-ops");
    Compare(streams, goldenStreams, run.streams, 1, "inflate-reads");
}

// Both files are replaced whole, so a run over some of the files or drives would drop the records
// of the rest. Binary mode keeps line ends the same on every platform.
void WriteGolden(const GoldenRun& run, const std::string& sourceDir) {
    std::ofstream(sourceDir + "/" + kGoldenCalls, std::ios::binary) << WriteGoldenRecords(run.calls, run.order);
    std::ofstream(sourceDir + "/" + kGoldenStreams, std::ios::binary) << WriteGoldenRecords(run.streams, run.order);
}
