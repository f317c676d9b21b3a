// The one drive loop of the reference host, its tools, tests, fuzzers and benchmarks:
// a stream through the filter in the order every host keeps (VwStreamOpen,
// VwStreamSection, VwStreamRead until the rows stop, VwStreamClose), with hooks for
// what differs between its callers: rows per call (the host's break routine), how
// many calls, the SaveRecord noted before each call and a call read again from it,
// and a note around every entry point called.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filter/abi.h"
#include "host/filter_api.h"
#include "host/recording_host.h"

constexpr uint16_t kNotCalled = 0xFFFF;

// An entry point the drive is about to call, or has just called.
struct EntryNote {
    const char* name;
    bool done = false;      // false: about to call; true: returned
    bool hasResult = false;
    uint32_t result = 0;
    int64_t readCall = -1;  // VwStreamRead and the calls around it: the read call's index
};

// When the reading stops: after `maxCalls` calls, before a call once `rowLimit` rows
// came, or after a call that delivered no row (from call `minCalls` on).
struct RowsLoop {
    uint64_t maxCalls = 4096;
    uint64_t minCalls = 0;
    bool untilNoRow = true;
    uint64_t rowLimit = UINT64_MAX;
    bool saveRecords = false;  // VwStreamTell and VwGetData before every call, kept in `saved`
};

struct ReadCallDone {
    uint64_t call;  // its index
    uint16_t status;
    uint64_t rowsBefore, rowsAfter;
};

struct RowHooks {
    std::function<void(const EntryNote&)> onEntry;
    // Rows delivered so far; by default the session's host's count.
    std::function<uint64_t()> rowCount;
    // After the last section, with its status (Run); false: no row is read.
    std::function<bool(uint16_t status)> afterSection;
    std::function<void(uint64_t call)> beforeRead;
    // After each read call; false ends the reading.
    std::function<bool(const ReadCallDone&)> afterRead;
    // Once the reading stopped, before the close (Run): e.g. Reread.
    std::function<void()> afterRows;
};

struct StreamDrive {
    uint32_t fileFlags = 0;     // HostFileInfo flags
    uint64_t optionHandle = 0;  // host option store, 0: none
    uint32_t sections = 1;      // VwStreamSection calls, while they succeed
    RowsLoop rows;
};

class RowDriver {
public:
    // A session's instance and recording host (its Open, Section, Read and Close), or
    // an instance whose routines the caller registered.
    explicit RowDriver(Session& session, RowHooks hooks = {});
    RowDriver(const FilterApi& api, FilterInstance* instance, RowHooks hooks = {});

    // Open, the sections, the reading when they succeed, Close. `drive.rows` is read
    // after afterSection, so that hook may set the loop's bounds from the header.
    void Run(HostIo* io, const StreamDrive& drive);

    uint16_t Open(HostIo* io, uint32_t fileFlags = 0, uint64_t optionHandle = 0);
    uint16_t Section();
    // Read calls as `loop` says; returns the calls made (also added to readCalls).
    uint64_t ReadRows(const RowsLoop& loop);
    // Read call `call` again from its saved record: VwSetData, VwStreamSeek, VwStreamRead.
    uint16_t Reread(size_t call);
    void Close();

    RowHooks hooks;
    uint16_t openStatus = kNotCalled;
    uint16_t sectionStatus = kNotCalled;  // of the last section call
    uint64_t readCalls = 0;
    std::vector<SaveRecord> saved;  // RowsLoop::saveRecords: one per read call

private:
    uint64_t Rows() const;
    uint16_t ReadCall();
    void Note(const char* name, bool done, int64_t call = -1, bool hasResult = false, uint32_t result = 0) const;

    FilterApi api_;
    FilterInstance* instance_ = nullptr;
    Session* session_ = nullptr;
    HostIo* io_ = nullptr;
    HostFileInfo info_{};
    uint64_t extension_[4] = {0, 0, 0, 0};
};
