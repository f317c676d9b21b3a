// The decoded image as RGBA8 rows, converted by the host's image assembler from the
// host calls of one file as they arrive, and handed to the output as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/recording_host.h"
#include "tools/output_file.h"

class ImageAssembler;

class RgbaAssembly {
public:
    // fileBitDepth: the IHDR bit depth when known (0 if not), for transparent keys.
    RgbaAssembly(uint8_t fileBitDepth, uint64_t maxPixels, ImageOutput* output);
    ~RgbaAssembly();
    void OnEvent(const Event& e);
    // The header has come and rows will follow; false when the image cannot be made.
    bool Ready(std::string* error) const;
    uint32_t width() const;
    uint32_t height() const;

private:
    std::unique_ptr<ImageAssembler> assembler_;
};
