// The text chunks and the XMP report, rebuilt from the events a RecordingHost took
// down, for display.
//
// What the events cannot tell apart is settled by the filter's batching: a field's
// batches are full (256 units) but its last, and a new field starts a new batch. So
// after the keyword, Latin-1 units with no UTF-8 after them are the text of a tEXt or
// zTXt chunk; otherwise the Latin-1 units are an iTXt language tag and the UTF-8 ones
// its translated keyword and text, the translated keyword being the first UTF-8 batch
// when that batch is short and more follow. A translated keyword of 256 bytes or more
// is therefore shown as part of the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/recording_host.h"

struct TextChunkText {
    uint32_t id = 0;
    bool international = false;  // UTF-8 fields seen: an iTXt chunk
    std::string keyword;         // all fields as UTF-8
    std::string language;
    std::string translatedKeyword;
    std::string text;
};

struct XmpRegion {
    uint32_t start = 0;
    uint32_t length = 0;
};

struct XmpProperty {
    std::string name;
    std::string value;
};

struct TextReport {
    std::vector<TextChunkText> chunks;
    std::vector<XmpRegion> xmpRegions;     // raw-data mode
    bool xmpPropertiesSeen = false;        // properties mode bracket met
    std::vector<XmpProperty> xmpProperties;
};

TextReport BuildTextReport(const std::vector<Event>& events);

// One line per chunk, region and property, with control characters (C0, DEL and
// C1) and bytes that are no UTF-8 escaped.
std::string FormatTextReport(const TextReport& report);

// The length of the valid UTF-8 sequence at s[i] (1 for an ASCII byte), or 0 when
// none starts there: an overlong form, a surrogate, past U+10FFFF or cut short.
size_t Utf8SequenceLength(const std::string& s, size_t i);

// Units to UTF-8 by their character-set value: Latin-1 units become the characters they
// name; UTF-8 units are bytes and stay as they are. Anything else is taken as Latin-1.
std::string UnitsToUtf8(const uint16_t* units, size_t count, uint32_t charset);
