// The host calls made for every PngSuite file and a few crafted inputs, under several
// ways of driving the filter, against the records in tests/data/golden. A change that is meant to leave what the
// host sees alone must leave these digests alone. PNGF_UPDATE_GOLDEN=1 rewrites the file.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/option_store.h"
#include "host/streams.h"
#include "tests/support/call_record.h"
#include "tests/support/static_api.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
const std::string kGolden = std::string(SOURCE_DIR) + "/tests/data/golden/calls.txt";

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

// The whole record of one drive of one file: statuses of every entry point, and the
// host calls each one made.
std::string RecordDrive(const std::string& path, const Drive& d) {
    std::string out;
    HostIo* io = OpenFileStream(path);
    if (!io) return "no stream\n";
    OptionStore options{};
    if (d.breakAfterSection) SetOption(&options, kHostOptionBreakAfterSection, 1);
    {
        Session s(StaticFilterApi());
        s.host.rowsPerCall = d.rowsPerCall;
        auto mark = [&](const std::string& what, uint32_t status) {
            out += "> " + what + " = " + std::to_string(status) + "\n";
            out += CallRecord(s.host.events, &s.host);
            s.host.events.clear();
        };
        RowDriver drive(s);
        const uint16_t open = drive.Open(io, d.flags, d.breakAfterSection ? OptionHandleOf(&options) : 0);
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
        s.Close();
        mark("close", 0);
    }
    CloseBaseStream(io);
    return out;
}

std::map<std::string, std::string> ReadGolden() {
    std::map<std::string, std::string> golden;
    std::ifstream in(kGolden);
    std::string file, drive, digest;
    while (in >> file >> drive >> digest) golden[file + " " + drive] = digest;
    return golden;
}

TEST(GoldenCalls, EveryPngSuiteFileMakesTheRecordedCalls) {
    const std::vector<std::string> files = RecordedFiles();
    ASSERT_GT(files.size(), 150u) << "PngSuite missing at " << kSuite;
    std::ostringstream now;
    for (const std::string& f : files)
        for (const Drive& d : kDrives)
            now << f << ' ' << d.name << ' ' << Digest(RecordDrive(std::string(SOURCE_DIR) + "/" + f, d)) << '\n';

    if (const char* update = std::getenv("PNGF_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(kGolden) << now.str();
        GTEST_SKIP() << "rewrote " << kGolden;
    }
    const std::map<std::string, std::string> golden = ReadGolden();
    ASSERT_FALSE(golden.empty()) << "no golden records at " << kGolden;
    std::istringstream lines(now.str());
    std::string file, drive, digest;
    size_t compared = 0;
    while (lines >> file >> drive >> digest) {
        auto it = golden.find(file + " " + drive);
        ASSERT_NE(it, golden.end()) << file << " " << drive << ": no golden record";
        EXPECT_EQ(digest, it->second) << file << " " << drive;
        ++compared;
    }
    EXPECT_EQ(compared, golden.size()) << "golden records for files no longer in the suite";
}

}  // namespace
