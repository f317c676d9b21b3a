// The Windows test host: pngfilter.dll loaded with LoadLibrary from beside this
// program and driven through its entry table, with the reference host's file stream
// and zlib decompressing stream, over every golden input. Its host calls and stream
// operations must be those of Linux (tests/data/golden), for every drive that needs
// no XMP reader: the Windows build has none (host/dostrel/without_xmp/).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/filter_api.h"
#include "host/recording_host.h"
#include "host/streams.h"
#include "tests/support/golden_records.h"

namespace {

// The sources' folder: as built, or PNGF_SOURCE_DIR for a run on another machine.
std::string SourceDir() {
    const char* dir = std::getenv("PNGF_SOURCE_DIR");
    return dir ? dir : SOURCE_DIR;
}

std::string BesideThisProgram(const char* name) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

TEST(WindowsHost, TheDllMakesTheRecordedCallsForEveryGoldenFile) {
    FilterApi api;
    std::string error;
    ASSERT_TRUE(LoadFilterApi(BesideThisProgram("pngfilter.dll"), &api, &error)) << error;
    std::vector<GoldenDrive> drives;
    for (const GoldenDrive& d : kGoldenDrives)
        if (!d.xmpReader) drives.push_back(d);
    const std::vector<std::string> files = GoldenFiles(SourceDir());
    ASSERT_GT(files.size(), 150u) << "PngSuite missing below " << SourceDir();
    const GoldenRun run = RecordGolden(api, SourceDir(), files, drives);
    CompareGolden(run, SourceDir());
    std::printf("compared %zu files x %zu drives: %zu records of calls, base and inflate operations\n", files.size(),
                drives.size(), run.order.size());
    UnloadFilterApi(&api);
}

// The one drive the records cannot check here: an XMP packet in properties mode goes
// through dostrel.dll, which has no reader. The filter's tags come around the call,
// with nothing between them, and every row still comes.
TEST(WindowsHost, AnXmpPacketGoesToADostrelWithoutReader) {
    FilterApi api;
    std::string error;
    ASSERT_TRUE(LoadFilterApi(BesideThisProgram("pngfilter.dll"), &api, &error)) << error;
    HostIo* io = OpenFileStream(SourceDir() + "/tests/data/golden/inputs/xmp-a");
    ASSERT_NE(io, nullptr);
    {
        Session s(api);
        StreamDrive properties;
        properties.fileFlags = kFileFlagXmpProperties;
        RowDriver drive(s);
        drive.Run(io, properties);
        ASSERT_EQ(drive.sectionStatus, kStatusOk);
        const std::vector<Event>& events = s.host.events;
        size_t begin = events.size();
        for (size_t k = 0; k < events.size() && begin == events.size(); ++k)
            if (events[k].rtn == Rtn::BeginTag && events[k].a[0] == kTagXmpProperties) begin = k;
        ASSERT_LT(begin + 1, events.size()) << "no XMP properties tag";
        EXPECT_EQ(events[begin].a[1], kXmpPropertiesId);
        EXPECT_EQ(events[begin + 1].rtn, Rtn::EndTag);
        EXPECT_EQ(events[begin + 1].a[0], kTagXmpProperties);
        EXPECT_EQ(s.host.rowCount, s.host.header.height);
    }
    CloseBaseStream(io);
    UnloadFilterApi(&api);
}

}  // namespace
