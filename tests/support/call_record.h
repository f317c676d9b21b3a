// A canonical text form of the host calls a filter made, so two runs can be compared
// whole (golden records, capped-read runs against uncapped ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "tests/support/fake_stream.h"

// One line per event: routine, numeric arguments, pointee, rows as hex, header fields,
// text units, break answer. User word 1 is written as "host" when it names `host`,
// so records do not depend on addresses.
std::string CallRecord(const std::vector<Event>& events, const RecordingHost* host);

// 64-bit FNV-1a, as 16 hex digits.
std::string Digest(const std::string& text);

// The stream operations a FakeStream logged from `from` on, one line each, in two parts:
// `base` every operation on the base stream and on range streams (kind 8), and every
// derived open and close; `inflated` the reads, seeks and tells of decompressing
// streams (kind 19), which are the filter's own requests and may change in size and
// number while what reaches the base stays as it is. Stream -1 is the filter's own
// stream object (the image data a kind 19 stream is opened over).
struct StreamOpRecord {
    std::string base;
    std::string inflated;
};
void AppendStreamOps(StreamOpRecord* out, const FakeStream& fake, size_t from);
