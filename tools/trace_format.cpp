/*
 * Turns one recorded host call into a single line: the routine's name, its arguments in
 * parentheses and, for PutBreak, the answer after an arrow. FormatEvent chooses by routine which
 * fields of the event to show and passes them to the small formatters, which return strings and
 * keep no state between calls. The line therefore depends only on the event and the row limit.
 * Long rows and texts are cut, but for rows the full length is printed ahead of the bytes.
 */
#include "tools/trace_format.h"

#include <cstdio>

namespace {

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
// Padded to eight digits, so 0x1f becomes 0x0000001f; Hex would give 0x1f.
std::string Hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}
std::string Dec(uint64_t v) { return std::to_string(v); }

// Shows the number the event carries for the target, not an address: a pointee of 7 gives "&7".
std::string PointerArg(const Event& e) {
    if (e.pointerNull) return "null";
    std::string arg(1, '&');  // not "&" + ...: GCC 12 at -O3 warns of an overlap there that cannot be
    return arg += Dec(e.pointee);
}

std::string HeaderFields(const BitmapHeader& h) {
    // Thirteen values of at most ten digits and their labels stay under 300 characters. The
    // arguments must keep the order of the labels in the format.
    char b[400];
    std::snprintf(b, sizeof b,
                  "headerSize=%u imageKind=%u width=%u height=%u width2=%u fixedOne1=%u bitsPerPixel=%u "
                  "fixedOne2=%u xResolution=%u yResolution=%u transparencyKind=0x%x transparentValue=0x%x "
                  "reserved=%u",
                  h.headerSize, h.imageKind, h.width, h.height, h.width2, h.fixedOne1, h.bitsPerPixel,
                  h.fixedOne2, h.xResolution, h.yResolution, h.transparencyKind, h.transparentValue, h.reserved);
    return b;
}

}  // namespace

std::string HexBytes(const std::vector<uint8_t>& bytes, uint32_t limit) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        if (i) s.push_back(' ');
        s += b;
    }
    // Three bytes 0a ff 10 with a limit of 2 give "0a ff ...". With a limit of 0 nothing precedes
    // the dots, so the space is dropped; an empty row gives an empty string.
    if (bytes.size() > limit) s += bytes.empty() || limit == 0 ? "..." : " ...";
    return s;
}

std::string QuotedUnits(const std::vector<uint16_t>& units, size_t limit) {
    std::string s = "\"";
    char b[12];
    for (size_t i = 0; i < units.size() && i < limit; ++i) {
        uint16_t u = units[i];
        // Escaping the backslash as well keeps a literal \x41 in the text distinct from an escaped
        // unit.
        if (u == '"' || u == '\\') {
            s.push_back('\\');
            s.push_back(static_cast<char>(u));
        } else if (u >= 0x20 && u < 0x7f) {
            s.push_back(static_cast<char>(u));
        } else if (u <= 0xff) {
            std::snprintf(b, sizeof b, "\\x%02x", u);
            s += b;
        } else {
            std::snprintf(b, sizeof b, "\\u%04x", u);
            s += b;
        }
    }
    s.push_back('"');
    // The dots stand outside the closing quote, so they cannot be taken for part of the text.
    if (units.size() > limit) s += "...";
    return s;
}

std::string FormatEvent(const Event& e, uint32_t rowBytes) {
    const std::string name = std::string("SoRtn") + RtnName(e.rtn);
    std::string args;
    std::string tail;
    // There is no default: a routine without a case prints with empty parentheses, as the palette
    // begin and end calls do on purpose.
    switch (e.rtn) {
        case Rtn::PutCode:
        case Rtn::BailOut: args = Dec(e.a[0]); break;
        case Rtn::SectionStart: args = Hex(e.a[0]); break;
        case Rtn::PutBreak:
            args = Dec(e.a[0]) + ", " + Dec(e.a[1]);
            tail = " -> " + Dec(e.answer);
            break;
        case Rtn::SectionKind:
        case Rtn::PutPaletteEntry:
        case Rtn::PutTransparencyEntry:
        case Rtn::PutPropertyHeader: args = Dec(e.a[0]) + ", " + Dec(e.a[1]) + ", " + Dec(e.a[2]); break;
        case Rtn::PutBitmapHeader: args = HeaderFields(e.header); break;
        case Rtn::BeginPalette:
        case Rtn::EndPalette:
        case Rtn::BeginTransparencyPalette:
        case Rtn::EndTransparencyPalette: break;
        case Rtn::PutScanLine: args = Dec(e.row.size()) + " bytes: " + HexBytes(e.row, rowBytes); break;
        case Rtn::PutAlphaScanLine:
            // rowBytes limits the colour and alpha bytes separately, so one line can show up to
            // twice that many.
            args = Dec(e.row.size()) + " bytes: " + HexBytes(e.row, rowBytes) + " | alpha " + Dec(e.alpha.size()) +
                   " bytes: " + HexBytes(e.alpha, rowBytes) + ", format " + Dec(e.a[0]);
            break;
        case Rtn::BeginTag: args = Hex(e.a[0]) + ", " + Dec(e.a[1]) + ", " + PointerArg(e); break;
        case Rtn::EndTag: args = Hex(e.a[0]) + ", " + Dec(e.a[1]); break;
        case Rtn::PutPropertyValue: args = Dec(e.a[0]) + ", " + Dec(e.a[1]) + ", " + PointerArg(e); break;
        case Rtn::BeginEmbeddedData: args = PointerArg(e); break;
        case Rtn::PutEmbeddedDataInfo:
            args = Dec(e.a[0]) + ", " + Dec(e.a[1]) + ", " + Dec(e.a[2]) + ", " + Dec(e.a[3]);
            break;
        case Rtn::EndEmbeddedData: args = Hex(e.a[0]) + ", " + Dec(e.a[1]); break;
        case Rtn::PutChars: args = Dec(e.a[0]) + ", " + Hex8(e.a[1]) + ", " + QuotedUnits(e.units, 64); break;
    }
    return name + "(" + args + ")" + tail;
}
