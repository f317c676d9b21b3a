/*
 * Passes host events to an ImageAssembler, which hands rows to the output through two callbacks.
 */
#include "tools/assembly.h"

#include "host/image_assembler.h"

RgbaAssembly::RgbaAssembly(uint8_t fileBitDepth, uint64_t maxPixels, ImageOutput* output) {
    AssemblerOptions options;
    options.fileBitDepth = fileBitDepth;
    options.maxPixels = maxPixels;
    options.keepImage = false;
    // Both callbacks keep the raw output pointer, so the output must outlive this object.
    options.onRow = [output](uint32_t y, const uint8_t* rgba) { output->Row(y, rgba); };
    options.rowPlace = [output](uint32_t y) { return output->HeldRow(y); };
    assembler_ = std::make_unique<ImageAssembler>(options);
}

// Defined here because the header only forward-declares ImageAssembler, and unique_ptr needs the
// complete type to delete it.
RgbaAssembly::~RgbaAssembly() = default;

void RgbaAssembly::OnEvent(const Event& e) { assembler_->Add(e); }

bool RgbaAssembly::Ready(std::string* error) const {
    if (assembler_->haveImage()) return true;
    *error = assembler_->error().empty() ? "the image header describes no image" : assembler_->error();
    return false;
}

uint32_t RgbaAssembly::width() const { return assembler_->width(); }
uint32_t RgbaAssembly::height() const { return assembler_->height(); }
