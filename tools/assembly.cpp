#include "tools/assembly.h"

struct RgbaAssembly::Impl {};

RgbaAssembly::RgbaAssembly() : impl_(new Impl) {}
RgbaAssembly::~RgbaAssembly() { delete impl_; }
bool RgbaAssembly::Start(const BitmapHeader&, std::string* error) {
    *error = "image assembly is not in this build yet";
    return false;
}
void RgbaAssembly::OnEvent(const Event&) {}
RgbaView RgbaAssembly::View() const { return {}; }
