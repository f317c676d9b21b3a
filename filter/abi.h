// Records, routine ids and status codes exchanged with the host. Hosts we did not
// write load this library, so every layout here is fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Status codes returned by the stream entry points ----
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusBadStream = 9;
constexpr uint16_t kStatusNoMemory = 13;
constexpr uint16_t kStatusBadCompression = 14;

constexpr uint16_t kInterfaceVersion = 1574;

// ---- Host stream results ----
constexpr int32_t kIoOk = 0;
constexpr int32_t kIoEnd = -9;
constexpr int32_t kIoBadLength = -1;

constexpr uint16_t kSeekAbsolute = 0;
constexpr uint16_t kSeekRelative = 1;

constexpr uint32_t kDerivedRange = 8;
constexpr uint32_t kDerivedInflate = 19;
constexpr uint32_t kInflateModeImage = 1;
constexpr uint32_t kInflateModeText = 7;

// ---- Host stream object: twelve operation slots ----
struct HostIo;
using IoCloseFn = int32_t (*)(HostIo* io);
using IoReadFn = int32_t (*)(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered);
using IoSeekFn = int32_t (*)(HostIo* io, uint16_t mode, int32_t offset);
using IoTellFn = int32_t (*)(HostIo* io, uint32_t* position);
using IoOpenDerivedFn = int32_t (*)(HostIo** out, uint32_t kind, void* params, uint32_t one);
using IoSlotFn = void (*)();

constexpr int kIoSlotClose = 0;
constexpr int kIoSlotRead = 1;
constexpr int kIoSlotSeek = 3;
constexpr int kIoSlotTell = 4;
constexpr int kIoSlotOpenDerived = 6;
constexpr int kIoSlotCount = 12;

struct HostIo {
    IoCloseFn close;          // 0
    IoReadFn read;            // 1
    IoSlotFn slot2;           // 2
    IoSeekFn seek;            // 3
    IoTellFn tell;            // 4
    IoSlotFn slot5;           // 5
    IoOpenDerivedFn openDerived;  // 6
    IoSlotFn slot7;
    IoSlotFn slot8;
    IoSlotFn slot9;
    IoSlotFn slot10;
    IoSlotFn slot11;
};
static_assert(sizeof(HostIo) == kIoSlotCount * 8);
static_assert(offsetof(HostIo, read) == 8 * kIoSlotRead);
static_assert(offsetof(HostIo, seek) == 8 * kIoSlotSeek);
static_assert(offsetof(HostIo, tell) == 8 * kIoSlotTell);
static_assert(offsetof(HostIo, openDerived) == 8 * kIoSlotOpenDerived);

struct RangeStreamParams {
    HostIo* base;
    uint64_t start;  // absolute position of the first byte
    uint64_t end;    // absolute position after the last byte
};
static_assert(sizeof(RangeStreamParams) == 24);
static_assert(offsetof(RangeStreamParams, start) == 8);
static_assert(offsetof(RangeStreamParams, end) == 16);

struct InflatedStreamParams {
    HostIo* base;
    uint32_t zero8;
    uint32_t mode;  // 1 image data, 7 text
    uint32_t zero16;
    uint32_t zero20;
    uint32_t zero24;
    uint32_t unset28;
    uint64_t zero32;
};
static_assert(sizeof(InflatedStreamParams) == 40);
static_assert(offsetof(InflatedStreamParams, zero8) == 8);
static_assert(offsetof(InflatedStreamParams, mode) == 12);
static_assert(offsetof(InflatedStreamParams, zero16) == 16);
static_assert(offsetof(InflatedStreamParams, zero24) == 24);
static_assert(offsetof(InflatedStreamParams, zero32) == 32);

// ---- Records of the open and the section ----
constexpr uint32_t kFileFlagXmpProperties = 0x100;
constexpr uint32_t kFileFlagXmpRawData = 0x80;

struct HostFileInfo {
    uint32_t flags;
    uint32_t filterFlags;
    uint8_t untouched[8];
    const uint64_t* extension;  // null or four host words; the fourth is the option handle
    char formatName[8];
};
static_assert(offsetof(HostFileInfo, flags) == 0);
static_assert(offsetof(HostFileInfo, filterFlags) == 4);
static_assert(offsetof(HostFileInfo, extension) == 16);
static_assert(offsetof(HostFileInfo, formatName) == 24);
static_assert(sizeof(HostFileInfo) == 32);

struct BitmapHeader {
    uint32_t headerSize;
    uint32_t imageKind;
    uint32_t width;
    uint32_t height;
    uint32_t width2;
    uint32_t fixedOne1;
    uint32_t bitsPerPixel;
    uint32_t fixedOne2;
    uint32_t xResolution;
    uint32_t yResolution;
    uint32_t transparencyKind;
    uint32_t transparentValue;
    uint32_t reserved;
};
static_assert(sizeof(BitmapHeader) == 52);
static_assert(offsetof(BitmapHeader, bitsPerPixel) == 24);
static_assert(offsetof(BitmapHeader, xResolution) == 32);
static_assert(offsetof(BitmapHeader, transparencyKind) == 40);
static_assert(offsetof(BitmapHeader, transparentValue) == 44);
static_assert(offsetof(BitmapHeader, reserved) == 48);

struct SaveRecord {
    uint32_t savedPosition;
    uint32_t rowIndex;
    uint32_t passRowIndex[7];
    uint32_t readCount;
    uint32_t optionsRead;
    uint32_t nextTagId;
};
static_assert(sizeof(SaveRecord) == 48);
static_assert(offsetof(SaveRecord, rowIndex) == 4);
static_assert(offsetof(SaveRecord, passRowIndex) == 8);
static_assert(offsetof(SaveRecord, readCount) == 36);
static_assert(offsetof(SaveRecord, optionsRead) == 40);
static_assert(offsetof(SaveRecord, nextTagId) == 44);

// ---- Host output routines ----
using SoRoutine = void (*)();
constexpr int kRoutineTableSize = 144;
constexpr int kHostIdMin = 1;
constexpr int kHostIdMax = 144;

// Host routine ids the filter calls.
enum HostRoutineId : int16_t {
    kIdPutCode = 2,
    kIdPutBreak = 5,
    kIdSectionKind = 18,
    kIdBailOut = 20,
    kIdPutBitmapHeader = 26,
    kIdBeginPalette = 27,
    kIdPutPaletteEntry = 28,
    kIdEndPalette = 29,
    kIdPutScanLine = 30,
    kIdBeginTag = 49,
    kIdEndTag = 50,
    kIdPutPropertyHeader = 61,
    kIdPutPropertyValue = 62,
    kIdBeginEmbeddedData = 96,
    kIdPutEmbeddedDataInfo = 99,
    kIdPutAlphaScanLine = 109,
    kIdBeginTransparencyPalette = 110,
    kIdPutTransparencyEntry = 111,
    kIdEndTransparencyPalette = 112,
    kIdEndEmbeddedData = 123,
    kIdPutChars = 129,
    kIdSectionStart = 142,
};

using SoRtnPutCodeFn = void (*)(uint16_t code, uint64_t u1, uint64_t u2);
using SoRtnPutBreakFn = uint16_t (*)(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2);
using SoRtnSectionKindFn = void (*)(uint32_t kind, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2);
using SoRtnBailOutFn = void (*)(uint32_t code, uint64_t u1, uint64_t u2);
using SoRtnPutBitmapHeaderFn = void (*)(const BitmapHeader* header, uint64_t u1, uint64_t u2);
using SoRtnNoArgsFn = void (*)(uint64_t u1, uint64_t u2);  // begin/end palette and transparency palette
using SoRtnPutPaletteEntryFn = void (*)(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2);
using SoRtnPutScanLineFn = void (*)(const uint8_t* row, uint64_t u1, uint64_t u2);
using SoRtnBeginTagFn = void (*)(uint32_t tag, uint32_t id, const uint32_t* value, uint64_t u1, uint64_t u2);
using SoRtnEndTagFn = void (*)(uint32_t tag, uint32_t id, uint64_t u1, uint64_t u2);
using SoRtnPutPropertyHeaderFn = void (*)(uint32_t two, uint32_t zero, uint32_t propertyId, uint64_t u1,
                                          uint64_t u2);
using SoRtnPutPropertyValueFn = void (*)(uint16_t count, uint32_t zero, const uint32_t* value, uint64_t u1,
                                         uint64_t u2);
using SoRtnBeginEmbeddedDataFn = void (*)(uint32_t* handle, uint64_t u1, uint64_t u2);
using SoRtnPutEmbeddedDataInfoFn = void (*)(uint32_t item, uint32_t a, uint32_t b, uint32_t c, uint64_t u1,
                                            uint64_t u2);
using SoRtnPutAlphaScanLineFn = void (*)(const uint8_t* row, const uint8_t* alpha, uint32_t format,
                                         uint64_t u1, uint64_t u2);
using SoRtnPutTransparencyEntryFn = void (*)(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2);
using SoRtnEndEmbeddedDataFn = void (*)(uint32_t handle, uint32_t zero, uint64_t u1, uint64_t u2);
using SoRtnPutCharsFn = void (*)(const uint16_t* units, uint32_t count, uint32_t charset, uint64_t u1,
                                 uint64_t u2);
using SoRtnSectionStartFn = void (*)(uint32_t value, uint64_t u1, uint64_t u2);

// Break codes of SoRtnPutBreak.
constexpr uint16_t kBreakRowDone = 8;
constexpr uint16_t kBreakNoMoreRows = 2;

// Tags of tagged elements.
constexpr uint32_t kTagElement = 0xA0010004;
constexpr uint32_t kTagPropertyContent = 0xA0100000;
constexpr uint32_t kTagKeyword = 0x201C0000;
constexpr uint32_t kTagXmpProperties = 0x80400000;
constexpr uint32_t kXmpPropertiesId = 0x10000000;
constexpr uint32_t kKeywordCloseId = 0xFFFFFFFF;

constexpr uint32_t kCharsetLatin1 = 0x00080101;
constexpr uint32_t kCharsetUtf8 = 0x000B000B;

constexpr uint32_t kHostOptionBreakAfterSection = 338781;

// ---- Host utility libraries ----
int32_t UTGetOption(uint64_t optionHandle, uint32_t optionId, void* value, uint32_t* size);
int32_t XMPSPutDocPropsImp(HostIo* stream, SoRoutine* routineTable, uint64_t u1, uint64_t u2);

// ---- Exported entry points ----
struct FilterInstance;
#define PNGF_EXPORT __attribute__((visibility("default")))
PNGF_EXPORT void SODummy(void);
PNGF_EXPORT void VwGetSectionData(void);
PNGF_EXPORT void VwSetSectionData(void);
PNGF_EXPORT void VwStreamReadRecord(void);
PNGF_EXPORT void VwGetRtns(void** table, uint16_t version);
PNGF_EXPORT FilterInstance* VwAllocProc(void);
PNGF_EXPORT void VwFreeProc(FilterInstance* instance);
PNGF_EXPORT uint32_t VwGetInfo(void* answer, uint16_t id);
PNGF_EXPORT void VwGetData(void* destination, FilterInstance* instance);
PNGF_EXPORT void VwSetData(const void* source, FilterInstance* instance);
PNGF_EXPORT void VwLocalUp(uint64_t value, uint64_t* cell, FilterInstance* instance);
PNGF_EXPORT void VwLocalDown(uint64_t value, uint64_t* cell);
PNGF_EXPORT void VwSetUser(uint64_t user1, uint64_t user2, FilterInstance* instance);
PNGF_EXPORT void VwSetSoRtn(int16_t id, SoRoutine routine, FilterInstance* instance);
PNGF_EXPORT uint16_t VwDoSpecial(void);
PNGF_EXPORT uint16_t VwStreamOpen(HostIo* io, uint16_t version, void* unused, HostFileInfo* info,
                                  FilterInstance* instance);
PNGF_EXPORT uint16_t VwStreamSection(HostIo* io, FilterInstance* instance);
PNGF_EXPORT uint16_t VwStreamRead(HostIo* io, FilterInstance* instance);
PNGF_EXPORT uint16_t VwStreamTell(HostIo* io, FilterInstance* instance);
PNGF_EXPORT uint16_t VwStreamSeek(HostIo* io, FilterInstance* instance);
PNGF_EXPORT void VwStreamClose(HostIo* io, FilterInstance* instance);

// Entry table positions filled by VwGetRtns.
constexpr int kEntryTableSize = 36;
}  // extern "C"
