/*
 * Drives one PNG file through the filter with a Session and a RowDriver and gathers the outcome in
 * a FilterRun. Rows go to the image assembler live through the host's onEvent hook, while the
 * event list is moved out only after the driver is done. The counting and slicing methods work on
 * that finished list, and FirstDifference compares two RGBA buffers.
 */
#include "tests/support/filter_run.h"

#include <cstdio>

#include "host/streams.h"
#include "tests/support/png_builder.h"

size_t FilterRun::Count(Rtn r) const {
    size_t n = 0;
    for (const Event& e : events) n += e.rtn == r;
    return n;
}

size_t FilterRun::CountBreaks(uint16_t code) const {
    size_t n = 0;
    for (const Event& e : events) n += e.rtn == Rtn::PutBreak && e.a[0] == code;
    return n;
}

// A read call runs from its own start to the next call's start, the last one to the end of the
// events. With starts {5, 9} and 12 events, call 0 is events 5 to 8, call 1 is 9 to 11, and call 2
// gives an empty list.
std::vector<Event> FilterRun::EventsOfRead(uint32_t call) const {
    if (call >= readStarts.size()) return {};
    const size_t end = call + 1 < readStarts.size() ? readStarts[call + 1] : events.size();
    return std::vector<Event>(events.begin() + readStarts[call], events.begin() + end);
}

uint8_t FileBitDepth(const std::string& path) {
    try {
        Bytes b = ReadFileBytes(path);
        return b.size() > 24 ? b[24] : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

FilterRun RunFilter(const FilterApi& api, const std::string& path, RunOptions options) {
    FilterRun run;
    const int64_t derivedBefore = LiveDerivedStreams();
    AssemblerOptions ao;
    ao.fileBitDepth = FileBitDepth(path);
    run.image = ImageAssembler(ao);

    HostIo* io = OpenFileStream(path);
    if (!io) return run;
    run.streamOpened = true;
    {
        // The session ends with this block, before the base stream is closed and before the
        // derived streams left over are counted.
        Session s(api);
        s.host.rowsPerCall = options.rowsPerCall;
        // Rows are assembled live, the way a host with big images would take them.
        s.host.onEvent = [&run](const Event& e) { run.image.Add(e); };
        RowHooks hooks;
        hooks.beforeRead = [&](uint64_t) { run.readStarts.push_back(s.host.events.size()); };
        RowDriver driver(s, std::move(hooks));
        StreamDrive drive;
        drive.rows.maxCalls = options.maxReadCalls;
        drive.rows.minCalls = options.minReadCalls;
        driver.Run(io, drive);
        run.openStatus = driver.openStatus;
        if (run.openStatus == kStatusOk) run.sectionStatus = driver.sectionStatus;
        run.readCalls = static_cast<uint32_t>(driver.readCalls);
        run.events = std::move(s.host.events);
    }
    CloseBaseStream(io);
    run.image.Finish();
    run.derivedStreamsLeft = LiveDerivedStreams() - derivedBefore;
    return run;
}

std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width) {
    if (got.size() != want.size())
        return "image sizes differ: " + std::to_string(got.size()) + " bytes, expected " +
               std::to_string(want.size());
    size_t first = got.size();
    size_t differing = 0;
    // Steps by whole RGBA pixels, so both sizes must be multiples of 4.
    for (size_t i = 0; i < got.size(); i += 4) {
        if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2] || got[i + 3] != want[i + 3]) {
            if (first == got.size()) first = i;
            ++differing;
        }
    }
    if (differing == 0) return "";
    // With width 10, byte offset 92 is pixel 23, so x=3 and y=2.
    const size_t pixel = first / 4;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ; first at x=%zu y=%zu: got (%u,%u,%u,%u), expected (%u,%u,%u,%u)", differing,
                  width ? pixel % width : 0, width ? pixel / width : 0, got[first], got[first + 1], got[first + 2],
                  got[first + 3], want[first], want[first + 1], want[first + 2], want[first + 3]);
    return text;
}
