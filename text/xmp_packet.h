// The XMP packet: the iTXt chunk whose keyword names it, handed to the host as a file
// region (raw-data mode) or as a stream for the host's reader (properties mode). The
// filter never looks inside the packet.
#pragma once

#include <cstdint>

#include "filter/instance.h"

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";  // 17 characters and the NUL
constexpr uint32_t kXmpKeywordBytes = sizeof(kXmpKeyword);
static_assert(kXmpKeywordBytes == 18);
// Keyword and NUL, flag, method, two NULs and one packet byte.
constexpr uint32_t kSmallestXmpChunk = kXmpKeywordBytes + 5;

// Whether `count` bytes read from the chunk data's start are the keyword and its NUL.
bool IsXmpKeyword(const uint8_t* bytes, uint32_t count);

// The packet of the iTXt chunk whose data start at file position `dataStart`, in the
// mode the host asked for (none: nothing). Moves hostIo; the caller puts it back.
void PutXmpPacket(FilterInstance* instance, uint32_t dataStart);
