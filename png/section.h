// The image properties that open every section: width, height and bits per pixel,
// each a tagged element with its property content.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// Reports the three properties under tags nextTagId, +1, +2 and advances it by 3.
void PutImageProperties(uint32_t* nextTagId, uint32_t width, uint32_t height, uint32_t pixelBits,
                        FilterInstance* instance);
void PutPropertyContent(uint32_t propertyId, uint16_t count, const uint32_t* value, FilterInstance* instance);

// The section up to the row set-up (decode/stream_lifetime does the rest): host
// option, the section's opening calls, the chunk walk, the BitmapHeader and the
// decompressing stream at the first IDAT chunk.
void StartSection(HostIo* hostStream, FilterInstance* instance);
