// The row buffers' hand-over: a fetched row becomes the previous row of its pass,
// either by handing its buffer over (formats whose delivered row is not rewritten in
// place; the row then takes a fresh buffer once it is done with) or by copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/instance.h"

bool UsesHandover(const StreamState* s);

// `row` of `size` bytes, just fetched, becomes the previous row.
void KeepAsPrevious(uint8_t* row, uint8_t*& prev, size_t size, bool handover);

// A row still shared with its previous row takes `fresh` (which is then null).
void GiveFreshBuffer(uint8_t*& row, const uint8_t* prev, uint8_t*& fresh);
