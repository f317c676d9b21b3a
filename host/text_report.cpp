/*
 * Rebuilds text chunks and XMP data from recorded events and prints them with control characters
 * escaped. BuildTextReport walks the events once as a state machine: keyword and property
 * characters are converted as they arrive, while a chunk's other batches wait for its end tag,
 * when SplitFields sorts them into fields. The waiting batches point into the event list, which
 * must stay unchanged during the walk. The finished report owns its strings, so FormatTextReport
 * no longer needs the events.
 */
#include "host/text_report.h"

#include <cstdio>

#include "host/dostrel/xmp_reader.h"

namespace {

constexpr size_t kFullBatch = 256;

// Handles code points up to U+FFFF, all that a 16-bit unit can hold, so there is no 4-byte form.
// U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendCodePoint(std::string* out, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate is no character
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Borrows the units of an event instead of copying them, so it is valid only while that event
// stays in place.
struct Batch {
    uint32_t charset;
    const std::vector<uint16_t>* units;
};

std::string Join(const std::vector<Batch>& batches, size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to; ++k)
        out += UnitsToUtf8(batches[k].units->data(), batches[k].units->size(), batches[k].charset);
    return out;
}

// Takes the batches that followed the keyword. A Latin-1 batch of 2 units followed by UTF-8
// batches of 5, 256 and 40 gives a 2-character language, a 5-byte translated keyword and a
// 296-byte text. Without the batch of 5, the first UTF-8 batch is full and all 296 bytes are text.
void SplitFields(const std::vector<Batch>& rest, TextChunkText* chunk) {
    size_t firstUtf8 = 0;
    while (firstUtf8 < rest.size() && rest[firstUtf8].charset != kCharsetUtf8) ++firstUtf8;
    // An empty list ends here too and gives an empty text.
    if (firstUtf8 == rest.size()) {
        chunk->text = Join(rest, 0, rest.size());
        return;
    }
    chunk->international = true;
    chunk->language = Join(rest, 0, firstUtf8);
    size_t textFrom = firstUtf8;
    // A single short UTF-8 batch has nothing after it and is taken as the text, leaving the
    // translated keyword empty.
    if (rest.size() - firstUtf8 >= 2 && rest[firstUtf8].units->size() < kFullBatch) {
        chunk->translatedKeyword = Join(rest, firstUtf8, firstUtf8 + 1);
        textFrom = firstUtf8 + 1;
    }
    chunk->text = Join(rest, textFrom, rest.size());
}

// A terminal acts on C1 controls as on C0 ones (U+009B is CSI), and an 8-bit one on
// a lone byte 0x80 to 0x9F: neither may pass raw.
void AppendEscaped(std::string* out, const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8SequenceLength(s, i);
        char b[8];
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            std::snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned char>(s[i + 1]));
            *out += b;
        } else if (n > 1) {
            out->append(s, i, n);
        } else if (n == 0 || c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            // Quotes and backslashes are escaped so that the quote closing a field stays
            // recognisable. A byte that starts no valid sequence is escaped alone: C3 followed by
            // a quote gives \xC3 and then \".
            std::snprintf(b, sizeof b, c == '"' || c == '\\' ? "\\%c" : "\\x%02X", c);
            *out += b;
        } else {
            out->push_back(static_cast<char>(c));
        }
        // An invalid byte has length 0 but must still be stepped over, or the loop would not end.
        i += n ? n : 1;
    }
}

}  // namespace

size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so the lead
    // byte alone rules them out.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, which keeps the loop below inside the string.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Three bytes E0 80 80 decode to 0, which is below 0x800 and so overlong; ED A0 80 decode to
    // the surrogate 0xD800. Two-byte forms need no test, as a lead of C2 or more already gives at
    // least 0x80.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string UnitsToUtf8(const uint16_t* units, size_t count, uint32_t charset) {
    std::string out;
    for (size_t k = 0; k < count; ++k) {
        // A UTF-8 unit holds one byte, so a character may be split between batches and becomes
        // whole when the results are joined. A unit above 0xFF is no byte and turns into U+FFFD.
        if (charset == kCharsetUtf8)
            units[k] <= 0xFF ? out.push_back(static_cast<char>(units[k])) : AppendCodePoint(&out, 0xFFFD);
        else
            AppendCodePoint(&out, units[k]);
    }
    return out;
}

TextReport BuildTextReport(const std::vector<Event>& events) {
    TextReport report;
    // A text chunk goes through ElementOpened, Keyword and Fields back to Outside; a property goes
    // through XmpName and XmpValue back to XmpProperties. Either is added to the report only at
    // its end tag, so one that is cut off leaves no entry.
    enum class At { Outside, ElementOpened, Keyword, Fields, XmpProperties, XmpName, XmpValue } at = At::Outside;
    TextChunkText chunk;
    std::vector<Batch> rest;
    XmpProperty property;
    bool inEmbedded = false;

    for (const Event& e : events) {
        // This is a tag only for the tag events: for PutEmbeddedDataInfo the same slot holds the
        // item, and for PutChars the unit count.
        const uint32_t tag = e.a[0];
        switch (e.rtn) {
            case Rtn::BeginTag:
                if (tag == kTagElement) {
                    at = At::ElementOpened;
                    chunk = TextChunkText{};
                    chunk.id = e.a[1];
                    rest.clear();
                } else if (tag == kTagKeyword && at == At::ElementOpened) {
                    at = At::Keyword;
                } else if (tag == kTagXmpProperties) {
                    at = At::XmpProperties;
                    report.xmpPropertiesSeen = true;
                } else if (tag == kXmpTagProperty && at == At::XmpProperties) {
                    property = XmpProperty{};
                } else if (tag == kXmpTagPropertyName && at == At::XmpProperties) {
                    at = At::XmpName;
                } else if (at == At::ElementOpened) {
                    at = At::Outside;  // an image property, not a text chunk
                }
                break;
            case Rtn::EndTag:
                if (tag == kTagKeyword && at == At::Keyword) {
                    at = At::Fields;
                } else if (tag == kTagElement && at == At::Fields && e.a[1] == chunk.id) {
                    SplitFields(rest, &chunk);
                    report.chunks.push_back(chunk);
                    at = At::Outside;
                } else if (tag == kXmpTagPropertyName && at == At::XmpName) {
                    at = At::XmpValue;
                } else if (tag == kXmpTagProperty && (at == At::XmpValue || at == At::XmpName)) {
                    // An end tag that arrives while still in the name closes the property as well,
                    // with an empty value.
                    report.xmpProperties.push_back(property);
                    at = At::XmpProperties;
                } else if (tag == kTagXmpProperties) {
                    at = At::Outside;
                }
                break;
            case Rtn::PutChars: {
                const uint32_t charset = e.a[1];
                if (at == At::Keyword)
                    chunk.keyword += UnitsToUtf8(e.units.data(), e.units.size(), charset);
                else if (at == At::Fields)
                    rest.push_back({charset, &e.units});
                else if (at == At::XmpName)
                    property.name += UnitsToUtf8(e.units.data(), e.units.size(), charset);
                else if (at == At::XmpValue)
                    property.value += UnitsToUtf8(e.units.data(), e.units.size(), charset);
                break;
            }
            case Rtn::BeginEmbeddedData:
                inEmbedded = true;
                break;
            case Rtn::PutEmbeddedDataInfo:
                // The last two arguments become start and length, and count only between
                // BeginEmbeddedData and EndEmbeddedData.
                if (inEmbedded && tag == kItemRegion) report.xmpRegions.push_back({e.a[2], e.a[3]});
                break;
            case Rtn::EndEmbeddedData:
                inEmbedded = false;
                break;
            default:
                break;
        }
    }
    return report;
}

std::string FormatTextReport(const TextReport& report) {
    std::string out;
    for (const TextChunkText& c : report.chunks) {
        out += "text " + std::to_string(c.id) + (c.international ? " international" : "") + ": keyword \"";
        AppendEscaped(&out, c.keyword);
        out += "\"";
        if (c.international) {
            out += " language \"";
            AppendEscaped(&out, c.language);
            out += "\" translated \"";
            AppendEscaped(&out, c.translatedKeyword);
            out += "\"";
        }
        out += " text \"";
        AppendEscaped(&out, c.text);
        out += "\"\n";
    }
    for (const XmpRegion& r : report.xmpRegions)
        out += "xmp packet at " + std::to_string(r.start) + ", " + std::to_string(r.length) + " bytes\n";
    // A properties section with nothing in it still prints a count of 0, which sets it apart from
    // a file without the section.
    if (report.xmpPropertiesSeen) {
        out += "xmp properties: " + std::to_string(report.xmpProperties.size()) + "\n";
        for (const XmpProperty& p : report.xmpProperties) {
            out += "  ";
            AppendEscaped(&out, p.name);
            out += " = \"";
            AppendEscaped(&out, p.value);
            out += "\"\n";
        }
    }
    return out;
}
