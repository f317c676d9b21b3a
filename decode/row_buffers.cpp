#include "decode/row_buffers.h"

#include <cstring>

#include "filter/heap.h"
#include "png/color_type.h"

bool UsesHandover(const StreamState* s) {
    return !HasAlpha(s->colorType) && s->bitDepth != kDepthSixteen && s->bitDepth != kDepthTwo;
}

void KeepAsPrevious(uint8_t* row, uint8_t*& prev, size_t size, bool handover) {
    if (handover) {
        if (prev != row) HeapRelease(prev);
        prev = row;  // shared until the row takes a fresh buffer
    } else if (prev) {
        std::memcpy(prev, row, size);  // before the delivery rewrites the row
    }
}

void GiveFreshBuffer(uint8_t*& row, const uint8_t* prev, uint8_t*& fresh) {
    if (row == prev && fresh) {
        row = fresh;
        fresh = nullptr;
    }
}
