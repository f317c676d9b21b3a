// One PNG file through the filter as a host drives it (open, section, reads until
// the rows stop, close), its rows assembled into RGBA as they arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/filter_api.h"
#include "host/image_assembler.h"
#include "host/recording_host.h"

struct FilterRun {
    bool streamOpened = false;  // the file could be opened as a host stream
    uint16_t openStatus = kNotCalled;
    uint16_t sectionStatus = kNotCalled;  // only after a successful open
    uint32_t readCalls = 0;
    std::vector<Event> events;
    std::vector<size_t> readStarts;  // index into events where each read call began
    ImageAssembler image;
    int64_t derivedStreamsLeft = 0;  // derived streams still open after the close

    size_t Count(Rtn r) const;
    size_t CountBreaks(uint16_t code) const;
    // Host calls made during read call `call`.
    std::vector<Event> EventsOfRead(uint32_t call) const;
};

struct RunOptions {
    uint32_t rowsPerCall = 0;  // 0: all rows in one read call
    uint32_t maxReadCalls = 8;  // stop after this many, rows or not
    uint32_t minReadCalls = 0;  // go on this long even when a call delivers no row
};

// The bit depth byte of the file's IHDR (at file offset 24), 0 when the file is shorter.
uint8_t FileBitDepth(const std::string& path);

FilterRun RunFilter(const FilterApi& api, const std::string& path, RunOptions options = {});

// "" when both images are equal, else where and how they first differ.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width);
