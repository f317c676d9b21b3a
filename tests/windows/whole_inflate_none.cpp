// The whole-image path of the decompressing stream (host/whole_inflate.h) where no
// libdeflate is built, as for the Windows test host: never taken, so every image
// reads through the zlib cursors, as the golden records were made (no budget set).
#include "host/whole_inflate.h"

uint64_t SetWholeInflateBudget(uint64_t) { return 0; }  // no budget to set
uint64_t WholeInflateBudget() { return 0; }
uint64_t WholeInflatePeakBytes() { return 0; }
void ResetWholeInflatePeak() {}

bool InflateWhole(BaseInput&, uint64_t, uint64_t, InflateMemory&, WholeImage* out) {
    *out = {};
    return false;
}
void FreeWhole(WholeImage* image, InflateMemory&) { *image = {}; }
