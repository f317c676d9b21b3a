// One line of text for each host call, for `pnghost trace`.
#pragma once

#include <cstdint>
#include <string>

#include "host/recording_host.h"

// `rowBytes`: how many bytes of a scanline to show before cutting it.
std::string FormatEvent(const Event& e, uint32_t rowBytes);
// Hex bytes, space-separated, "..." after `limit` of them.
std::string HexBytes(const std::vector<uint8_t>& bytes, uint32_t limit);
// 16-bit character units as a quoted string; units outside printable ASCII escaped.
std::string QuotedUnits(const std::vector<uint16_t>& units, size_t limit);
