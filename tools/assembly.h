// The decoded image as RGBA8, built by the host's image assembler from the host calls
// of one file as they arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/recording_host.h"
#include "tools/image_writers.h"

class ImageAssembler;

class RgbaAssembly {
public:
    // fileBitDepth: the IHDR bit depth when known (0 if not), for transparent keys.
    RgbaAssembly(uint8_t fileBitDepth, uint64_t maxPixels);
    ~RgbaAssembly();
    void OnEvent(const Event& e);
    // The header has come and rows will follow; false when the image cannot be held.
    bool Ready(std::string* error) const;
    // The first `rows` rows of the image.
    RgbaView View(uint64_t rows) const;

private:
    std::unique_ptr<ImageAssembler> assembler_;
};

// The bit depth of a PNG file's IHDR as it stands in the file, or 0.
uint8_t PeekIhdrBitDepth(const std::string& path);
