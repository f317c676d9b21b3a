// A canonical text form of the host calls a filter made, so two runs can be compared
// whole (golden records, capped-read runs against uncapped ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recording_host.h"

// One line per event: routine, numeric arguments, pointee, rows as hex, header fields,
// text units, break answer. User word 1 is written as "host" when it names `host`,
// so records do not depend on addresses.
std::string CallRecord(const std::vector<Event>& events, const RecordingHost* host);

// 64-bit FNV-1a, as 16 hex digits.
std::string Digest(const std::string& text);
