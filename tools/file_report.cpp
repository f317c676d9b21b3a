/*
 * Turns the stream of host calls into the lists and counters of a FileReport. OnEvent takes one
 * call at a time and relies on their order: begin calls open an entry, and later calls fill the
 * newest one. Calls inside an XMP properties block are only counted, so they never mix with the
 * image's own properties.
 */
#include "tools/file_report.h"

const char* PropertyName(uint32_t id) {
    switch (id) {
        case kPropertyWidth: return "width";
        case kPropertyHeight: return "height";
        case kPropertyPixelBits: return "pixelBits";
    }
    return "unknown";
}

void FileReport::OnEvent(const Event& e, Phase phase) {
    // Calls made while rows are read or reread add nothing to the report.
    if (phase != Phase::Section) return;
    if (xmpDepth_ > 0) {
        // The closing tag itself is not counted; it goes on to the switch, which ignores it.
        if (e.rtn == Rtn::EndTag && e.a[0] == kTagXmpProperties && e.a[1] == kXmpPropertiesId) {
            --xmpDepth_;
        } else {
            ++xmpPropertyCalls;
            return;
        }
    }
    switch (e.rtn) {
        case Rtn::BeginTag:
            // Stays set until another element opens, and labels the properties that follow.
            if (e.a[0] == kTagElement) openElement_ = e.a[1];
            if (e.a[0] == kTagXmpProperties && e.a[1] == kXmpPropertiesId) {
                ++xmpPropertyBlocks;
                ++xmpDepth_;
            }
            break;
        case Rtn::PutPropertyHeader: properties.push_back({openElement_, e.a[2], 0, 0}); break;
        case Rtn::PutPropertyValue:
            // A count of 0 marks a header still waiting for its value. A second value after one
            // header therefore gets its own note with id 0, which PropertyName calls "unknown".
            if (properties.empty() || properties.back().count != 0) properties.push_back({openElement_, 0, 0, 0});
            properties.back().count = e.a[0];
            properties.back().value = e.pointerNull ? 0 : e.pointee;
            break;
        case Rtn::BeginPalette:
            palettes.emplace_back();
            inPalette_ = true;
            break;
        case Rtn::PutPaletteEntry:
            // An entry with no begin call opens a palette itself, and the flag keeps the next
            // entries in that same one.
            if (!inPalette_) palettes.emplace_back();
            inPalette_ = true;
            palettes.back().push_back({e.a[0], e.a[1], e.a[2]});
            break;
        case Rtn::EndPalette: inPalette_ = false; break;
        case Rtn::BeginTransparencyPalette:
            transparency.emplace_back();
            inTransparency_ = true;
            break;
        case Rtn::PutTransparencyEntry:
            if (!inTransparency_) transparency.emplace_back();
            inTransparency_ = true;
            transparency.back().push_back(e.a[0]);
            break;
        case Rtn::EndTransparencyPalette: inTransparency_ = false; break;
        case Rtn::BeginEmbeddedData: embedded.push_back({}); break;
        case Rtn::PutEmbeddedDataInfo:
            if (embedded.empty()) embedded.push_back({});
            embedded.back().items.push_back({e.a[0], e.a[1], e.a[2], e.a[3]});
            break;
        case Rtn::EndEmbeddedData:
            if (embedded.empty()) embedded.push_back({});
            // The handle comes only with the end call, after the items.
            embedded.back().handle = e.a[0];
            break;
        case Rtn::PutBreak:
            if (e.a[0] == kBreakNoMoreRows) sectionBreak = true;
            break;
        default: break;
    }
}
