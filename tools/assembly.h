// The decoded image as RGBA8, built from the host calls of one file.
#pragma once

#include <string>

#include "host/recording_host.h"
#include "tools/image_writers.h"

class RgbaAssembly {
public:
    RgbaAssembly();
    ~RgbaAssembly();
    // The header is known and rows will follow; false when the image cannot be held.
    bool Start(const BitmapHeader& header, std::string* error);
    void OnEvent(const Event& e);
    // The rows assembled so far.
    RgbaView View() const;

private:
    struct Impl;
    Impl* impl_;
};
