// Row decoding inside decode/: fetch and unfilter, interlaced assembly, delivery.
// The operations work on the StreamState and call the pure byte functions of
// decode/kernels/.
#pragma once

#include <cstdint>

#include "filter/instance.h"
#include "png/color_type.h"

// Results of FetchRow and DeliverRow. None of them reaches the host.
constexpr uint32_t kRowReady = 8;
constexpr uint32_t kNoRow = 2;
constexpr uint32_t kRowError = 0x80000001;
constexpr uint32_t kEarlyEnd = 0x80000002;
constexpr uint32_t kFailureBit = 0x80000000;
constexpr uint32_t kPassFetched = 0;

inline bool IsRgb(const StreamState* s) { return HasColourSamples(s->colorType); }

// Format codes of SoRtnPutAlphaScanLine.
constexpr uint32_t kAlphaFormatGrey = 32;
constexpr uint32_t kAlphaFormatRgb = 1;

// Whether a fetched row becomes the previous row by handing its buffer over (formats
// whose delivered row is not rewritten in place) rather than by copy.
bool UsesHandover(const StreamState* s);
// Bits of one stored pixel.
uint32_t PixelBits(const StreamState* s);
// Every buffer and stream a read needs is in place.
bool ReadyToRead(const StreamState* s);

uint32_t FetchRow(uint32_t rowIndex, uint8_t* rowBuffer, StreamState* s);
uint32_t FetchPassRow(uint32_t pass, StreamState* s);
uint32_t FetchInterlacedRow(uint32_t rowIndex, uint8_t* rowBuffer, StreamState* s);
// `fresh` holds, for each pass that may be handed over on this row, a buffer of
// passRowBytes + 1 bytes; a pass that takes one has its entry set to null.
void AssembleInterlacedRow(uint32_t rowIndex, uint8_t* rowBuffer, StreamState* s, uint8_t* fresh[kPassCount]);

void ClampPaletteIndices(uint8_t* row, uint32_t dataBytes, StreamState* s);

uint32_t DeliverRow(FilterInstance* instance);
void SplitAlpha(uint8_t* rowBuffer, uint8_t* alphaRow, StreamState* s);
void WidenTwoBitSamples(uint8_t* rowBuffer, StreamState* s);
