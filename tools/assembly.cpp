#include "tools/assembly.h"

#include <cstdio>
#include <cstring>

#include "host/image_assembler.h"

RgbaAssembly::RgbaAssembly(uint8_t fileBitDepth, uint64_t maxPixels) {
    AssemblerOptions options;
    options.fileBitDepth = fileBitDepth;
    options.maxPixels = maxPixels;
    options.keepImage = true;
    assembler_ = std::make_unique<ImageAssembler>(options);
}

RgbaAssembly::~RgbaAssembly() = default;

void RgbaAssembly::OnEvent(const Event& e) { assembler_->Add(e); }

bool RgbaAssembly::Ready(std::string* error) const {
    if (assembler_->haveImage()) return true;
    *error = assembler_->error().empty() ? "the image header describes no image" : assembler_->error();
    return false;
}

RgbaView RgbaAssembly::View(uint64_t rows) const {
    RgbaView v;
    if (!assembler_->haveImage()) return v;
    v.width = assembler_->width();
    v.height = static_cast<uint32_t>(rows < assembler_->height() ? rows : assembler_->height());
    v.stride = static_cast<size_t>(v.width) * 4;
    const auto& px = assembler_->pixels();
    if (px.size() < v.stride * v.height) return RgbaView{};
    v.pixels = px.data();
    return v;
}

uint8_t PeekIhdrBitDepth(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    unsigned char b[25];
    size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n < sizeof b || std::memcmp(b + 12, "IHDR", 4) != 0) return 0;
    return b[24];
}
