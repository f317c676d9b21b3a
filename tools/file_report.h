// What `pnghost info` tells about one file, gathered from the host calls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/recording_host.h"
#include "tools/filter_driver.h"

struct PropertyNote {
    uint32_t element = 0;  // the tagged element's id
    uint32_t id = 0;       // 235 width, 236 height, 237 pixel bits
    uint32_t count = 0;
    uint32_t value = 0;
};

struct EmbeddedNote {
    uint32_t handle = 0;
    std::vector<std::array<uint32_t, 4>> items;  // item code and its three values
};

struct FileReport {
    std::vector<PropertyNote> properties;
    std::vector<std::vector<std::array<uint32_t, 3>>> palettes;  // one per palette reported
    std::vector<std::vector<uint32_t>> transparency;             // one per transparency palette
    std::vector<EmbeddedNote> embedded;  // raw-data mode XMP regions
    uint32_t xmpPropertyBlocks = 0;      // properties mode: times the XMP reader was bracketed
    uint32_t xmpPropertyCalls = 0;       // host calls the XMP reader made
    bool sectionBreak = false;           // break code 2 at the end of the section

    void OnEvent(const Event& e, Phase phase);

private:
    uint32_t openElement_ = 0;
    bool inPalette_ = false, inTransparency_ = false;
    int xmpDepth_ = 0;
};

const char* PropertyName(uint32_t id);
