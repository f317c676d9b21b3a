/* pngfilter: the interface between the PNG stream filter (libpngfilter.so) and the
 * host that loads it. Records, routine ids, statuses, break codes and the entry points'
 * signatures; every layout is fixed to the byte (LP64, little-endian), and checked
 * here at compile time.
 *
 * Valid C11 and C++. Hosts include it as <pngfilter/abi.h> (pkg-config pngfilter,
 * or find_package(pngfilter) and the target pngfilter::pngfilter). The filter's own
 * C++ code includes it through filter/abi.h, which adds typed C++ names for the
 * constants below and declares nothing else.
 *
 * How a host drives the filter, in order: VwAllocProc; VwLocalUp; VwSetSoRtn for each
 * output routine it has; VwSetUser; then per file VwStreamOpen, VwStreamSection,
 * VwStreamRead as often as rows are wanted, VwStreamClose; VwFreeProc at the end. A
 * host that loads the library with dlopen finds the same functions in the entry table
 * that VwGetRtns fills (PNGF_ENTRY_*). */
#ifndef PNGFILTER_ABI_H
#define PNGFILTER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PNGF_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define PNGF_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#if defined(__GNUC__) || defined(__clang__)
#define PNGF_EXPORT __attribute__((visibility("default")))
#else
#define PNGF_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

PNGF_STATIC_ASSERT(sizeof(void*) == 8, "the interface is defined for 64-bit pointers");

/* ---- Status codes returned by the stream entry points ---- */
#define PNGF_STATUS_OK 0
#define PNGF_STATUS_BAD_STREAM 9        /* not an acceptable PNG stream */
#define PNGF_STATUS_NO_MEMORY 13
#define PNGF_STATUS_BAD_COMPRESSION 14

/* The interface version: VwGetInfo id 7, and the `version` argument of VwStreamOpen. */
#define PNGF_INTERFACE_VERSION 1574

/* ---- VwGetInfo ids (the answer is written to the caller's buffer) ---- */
#define PNGF_INFO_SAVE_RECORD_SIZE 1    /* uint16_t: sizeof(SaveRecord) */
#define PNGF_INFO_INTERFACE_VERSION 7   /* uint16_t */
#define PNGF_INFO_BUILD_DATE 8          /* "Mmm dd yyyy" and NUL: PNGF_INFO_BUILD_DATE_BYTES */
#define PNGF_INFO_BUILD_TIME 9          /* "hh:mm:ss" and NUL: PNGF_INFO_BUILD_TIME_BYTES */
#define PNGF_INFO_BUILD_DATE_BYTES 12
#define PNGF_INFO_BUILD_TIME_BYTES 9

/* ---- Host stream results ---- */
#define PNGF_IO_OK 0
#define PNGF_IO_END (-9)                /* no byte at or past the end of the data */
#define PNGF_IO_BAD_LENGTH (-1)

/* Seek modes of IoSeekFn. */
#define PNGF_SEEK_ABSOLUTE 0
#define PNGF_SEEK_RELATIVE 1

/* Kinds of IoOpenDerivedFn and their parameter records. */
#define PNGF_DERIVED_RANGE 8            /* RangeStreamParams */
#define PNGF_DERIVED_INFLATE 19         /* InflatedStreamParams */
#define PNGF_INFLATE_MODE_IMAGE 1       /* a zlib datastream */
#define PNGF_INFLATE_MODE_TEXT 7        /* a range that starts at the FLG byte of a zlib datastream */

/* ---- Host stream object: twelve operation slots ---- */
typedef struct HostIo HostIo;
typedef int32_t (*IoCloseFn)(HostIo* io);
typedef int32_t (*IoReadFn)(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered);
typedef int32_t (*IoSeekFn)(HostIo* io, uint16_t mode, int32_t offset);
typedef int32_t (*IoTellFn)(HostIo* io, uint32_t* position);
typedef int32_t (*IoOpenDerivedFn)(HostIo** out, uint32_t kind, void* params, uint32_t one);
typedef void (*IoSlotFn)(void);

#define PNGF_IO_SLOT_CLOSE 0
#define PNGF_IO_SLOT_READ 1
#define PNGF_IO_SLOT_SEEK 3
#define PNGF_IO_SLOT_TELL 4
#define PNGF_IO_SLOT_OPEN_DERIVED 6
#define PNGF_IO_SLOT_COUNT 12

/* A host stream is any object whose first bytes are this record. */
struct HostIo {
    IoCloseFn close;              /* 0 */
    IoReadFn read;                /* 1 */
    IoSlotFn slot2;               /* 2 */
    IoSeekFn seek;                /* 3 */
    IoTellFn tell;                /* 4 */
    IoSlotFn slot5;               /* 5 */
    IoOpenDerivedFn openDerived;  /* 6 */
    IoSlotFn slot7;
    IoSlotFn slot8;
    IoSlotFn slot9;
    IoSlotFn slot10;
    IoSlotFn slot11;
};
PNGF_STATIC_ASSERT(sizeof(HostIo) == PNGF_IO_SLOT_COUNT * 8, "HostIo size");
PNGF_STATIC_ASSERT(offsetof(HostIo, read) == 8 * PNGF_IO_SLOT_READ, "HostIo.read");
PNGF_STATIC_ASSERT(offsetof(HostIo, seek) == 8 * PNGF_IO_SLOT_SEEK, "HostIo.seek");
PNGF_STATIC_ASSERT(offsetof(HostIo, tell) == 8 * PNGF_IO_SLOT_TELL, "HostIo.tell");
PNGF_STATIC_ASSERT(offsetof(HostIo, openDerived) == 8 * PNGF_IO_SLOT_OPEN_DERIVED, "HostIo.openDerived");

/* Kind 8: the bytes of `base` from `start` to `end`; positions count from `start`. */
typedef struct RangeStreamParams {
    HostIo* base;
    uint64_t start;  /* absolute position of the first byte */
    uint64_t end;    /* absolute position after the last byte */
} RangeStreamParams;
PNGF_STATIC_ASSERT(sizeof(RangeStreamParams) == 24, "RangeStreamParams size");
PNGF_STATIC_ASSERT(offsetof(RangeStreamParams, start) == 8, "RangeStreamParams.start");
PNGF_STATIC_ASSERT(offsetof(RangeStreamParams, end) == 16, "RangeStreamParams.end");

/* Kind 19: the decompressed bytes of `base`, with absolute seeks to any of them. */
typedef struct InflatedStreamParams {
    HostIo* base;
    uint32_t zero8;
    uint32_t mode;  /* PNGF_INFLATE_MODE_IMAGE or PNGF_INFLATE_MODE_TEXT */
    uint32_t zero16;
    uint32_t zero20;
    uint32_t zero24;
    uint32_t unset28;
    uint64_t zero32;
} InflatedStreamParams;
PNGF_STATIC_ASSERT(sizeof(InflatedStreamParams) == 40, "InflatedStreamParams size");
PNGF_STATIC_ASSERT(offsetof(InflatedStreamParams, zero8) == 8, "InflatedStreamParams.zero8");
PNGF_STATIC_ASSERT(offsetof(InflatedStreamParams, mode) == 12, "InflatedStreamParams.mode");
PNGF_STATIC_ASSERT(offsetof(InflatedStreamParams, zero16) == 16, "InflatedStreamParams.zero16");
PNGF_STATIC_ASSERT(offsetof(InflatedStreamParams, zero24) == 24, "InflatedStreamParams.zero24");
PNGF_STATIC_ASSERT(offsetof(InflatedStreamParams, zero32) == 32, "InflatedStreamParams.zero32");

/* ---- Records of the open and the section ---- */
#define PNGF_FILE_FLAG_XMP_PROPERTIES 0x100u  /* hand the XMP packet to the host's XMP reader */
#define PNGF_FILE_FLAG_XMP_RAW_DATA 0x80u     /* report the XMP packet's file region */

typedef struct HostFileInfo {
    uint32_t flags;
    uint32_t filterFlags;
    uint8_t untouched[8];
    const uint64_t* extension;  /* null or four host words; the fourth is the option handle */
    char formatName[8];
} HostFileInfo;
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, flags) == 0, "HostFileInfo.flags");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, filterFlags) == 4, "HostFileInfo.filterFlags");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, extension) == 16, "HostFileInfo.extension");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, formatName) == 24, "HostFileInfo.formatName");
PNGF_STATIC_ASSERT(sizeof(HostFileInfo) == 32, "HostFileInfo size");

typedef struct BitmapHeader {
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
} BitmapHeader;
PNGF_STATIC_ASSERT(sizeof(BitmapHeader) == 52, "BitmapHeader size");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, bitsPerPixel) == 24, "BitmapHeader.bitsPerPixel");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, xResolution) == 32, "BitmapHeader.xResolution");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, transparencyKind) == 40, "BitmapHeader.transparencyKind");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, transparentValue) == 44, "BitmapHeader.transparentValue");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, reserved) == 48, "BitmapHeader.reserved");

/* What VwGetData saves and VwSetData restores: a read position to resume from. */
typedef struct SaveRecord {
    uint32_t savedPosition;
    uint32_t rowIndex;
    uint32_t passRowIndex[7];
    uint32_t readCount;
    uint32_t optionsRead;
    uint32_t nextTagId;
} SaveRecord;
PNGF_STATIC_ASSERT(sizeof(SaveRecord) == 48, "SaveRecord size");
PNGF_STATIC_ASSERT(offsetof(SaveRecord, rowIndex) == 4, "SaveRecord.rowIndex");
PNGF_STATIC_ASSERT(offsetof(SaveRecord, passRowIndex) == 8, "SaveRecord.passRowIndex");
PNGF_STATIC_ASSERT(offsetof(SaveRecord, readCount) == 36, "SaveRecord.readCount");
PNGF_STATIC_ASSERT(offsetof(SaveRecord, optionsRead) == 40, "SaveRecord.optionsRead");
PNGF_STATIC_ASSERT(offsetof(SaveRecord, nextTagId) == 44, "SaveRecord.nextTagId");

/* ---- Host output routines ---- */
typedef void (*SoRoutine)(void);   /* registered with VwSetSoRtn, cast to its own type */
#define PNGF_ROUTINE_TABLE_SIZE 144 /* the filter's routine table (XMPSPutDocPropsImp) */
#define PNGF_HOST_ID_MIN 1
#define PNGF_HOST_ID_MAX 144

/* Host routine ids the filter calls (the `id` of VwSetSoRtn), with each one's type. */
#define PNGF_ID_PUT_CODE 2                        /* SoRtnPutCodeFn */
#define PNGF_ID_PUT_BREAK 5                       /* SoRtnPutBreakFn */
#define PNGF_ID_SECTION_KIND 18                   /* SoRtnSectionKindFn */
#define PNGF_ID_BAIL_OUT 20                       /* SoRtnBailOutFn */
#define PNGF_ID_PUT_BITMAP_HEADER 26              /* SoRtnPutBitmapHeaderFn */
#define PNGF_ID_BEGIN_PALETTE 27                  /* SoRtnNoArgsFn */
#define PNGF_ID_PUT_PALETTE_ENTRY 28              /* SoRtnPutPaletteEntryFn */
#define PNGF_ID_END_PALETTE 29                    /* SoRtnNoArgsFn */
#define PNGF_ID_PUT_SCAN_LINE 30                  /* SoRtnPutScanLineFn */
#define PNGF_ID_BEGIN_TAG 49                      /* SoRtnBeginTagFn */
#define PNGF_ID_END_TAG 50                        /* SoRtnEndTagFn */
#define PNGF_ID_PUT_PROPERTY_HEADER 61            /* SoRtnPutPropertyHeaderFn */
#define PNGF_ID_PUT_PROPERTY_VALUE 62             /* SoRtnPutPropertyValueFn */
#define PNGF_ID_BEGIN_EMBEDDED_DATA 96            /* SoRtnBeginEmbeddedDataFn */
#define PNGF_ID_PUT_EMBEDDED_DATA_INFO 99         /* SoRtnPutEmbeddedDataInfoFn */
#define PNGF_ID_PUT_ALPHA_SCAN_LINE 109           /* SoRtnPutAlphaScanLineFn */
#define PNGF_ID_BEGIN_TRANSPARENCY_PALETTE 110    /* SoRtnNoArgsFn */
#define PNGF_ID_PUT_TRANSPARENCY_ENTRY 111        /* SoRtnPutTransparencyEntryFn */
#define PNGF_ID_END_TRANSPARENCY_PALETTE 112      /* SoRtnNoArgsFn */
#define PNGF_ID_END_EMBEDDED_DATA 123             /* SoRtnEndEmbeddedDataFn */
#define PNGF_ID_PUT_CHARS 129                     /* SoRtnPutCharsFn */
#define PNGF_ID_SECTION_START 142                 /* SoRtnSectionStartFn */

/* u1 and u2 are the host's user words (VwSetUser), passed back on every call. */
typedef void (*SoRtnPutCodeFn)(uint16_t code, uint64_t u1, uint64_t u2);
typedef uint16_t (*SoRtnPutBreakFn)(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2);
typedef void (*SoRtnSectionKindFn)(uint32_t kind, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2);
typedef void (*SoRtnBailOutFn)(uint32_t code, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutBitmapHeaderFn)(const BitmapHeader* header, uint64_t u1, uint64_t u2);
typedef void (*SoRtnNoArgsFn)(uint64_t u1, uint64_t u2); /* begin/end palette and transparency palette */
typedef void (*SoRtnPutPaletteEntryFn)(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutScanLineFn)(const uint8_t* row, uint64_t u1, uint64_t u2);
typedef void (*SoRtnBeginTagFn)(uint32_t tag, uint32_t id, const uint32_t* value, uint64_t u1, uint64_t u2);
typedef void (*SoRtnEndTagFn)(uint32_t tag, uint32_t id, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutPropertyHeaderFn)(uint32_t two, uint32_t zero, uint32_t propertyId, uint64_t u1,
                                         uint64_t u2);
typedef void (*SoRtnPutPropertyValueFn)(uint16_t count, uint32_t zero, const uint32_t* value, uint64_t u1,
                                        uint64_t u2);
typedef void (*SoRtnBeginEmbeddedDataFn)(uint32_t* handle, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutEmbeddedDataInfoFn)(uint32_t item, uint32_t a, uint32_t b, uint32_t c, uint64_t u1,
                                           uint64_t u2);
typedef void (*SoRtnPutAlphaScanLineFn)(const uint8_t* row, const uint8_t* alpha, uint32_t format,
                                        uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutTransparencyEntryFn)(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2);
typedef void (*SoRtnEndEmbeddedDataFn)(uint32_t handle, uint32_t zero, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutCharsFn)(const uint16_t* units, uint32_t count, uint32_t charset, uint64_t u1,
                                uint64_t u2);
typedef void (*SoRtnSectionStartFn)(uint32_t value, uint64_t u1, uint64_t u2);

/* Break codes of SoRtnPutBreak, and its answers. Code 2 must be answered "stop", or
 * the filter repeats it. */
#define PNGF_BREAK_ROW_DONE 8       /* one row was delivered */
#define PNGF_BREAK_NO_MORE_ROWS 2   /* the end of the rows (or of the section) */
#define PNGF_BREAK_CONTINUE 0
#define PNGF_BREAK_STOP 1

/* Tags of tagged elements (SoRtnBeginTagFn, SoRtnEndTagFn). */
#define PNGF_TAG_ELEMENT 0xA0010004u
#define PNGF_TAG_PROPERTY_CONTENT 0xA0100000u
#define PNGF_TAG_KEYWORD 0x201C0000u
#define PNGF_TAG_XMP_PROPERTIES 0x80400000u
#define PNGF_XMP_PROPERTIES_ID 0x10000000u
#define PNGF_KEYWORD_CLOSE_ID 0xFFFFFFFFu

/* Character sets of SoRtnPutCharsFn. */
#define PNGF_CHARSET_LATIN1 0x00080101u
#define PNGF_CHARSET_UTF8 0x000B000Bu

/* Host option the filter reads with UTGetOption: 1 ends the section with break code 2. */
#define PNGF_HOST_OPTION_BREAK_AFTER_SECTION 338781u

/* ---- Host utility libraries (libquelmar.so, libdostrel.so), which the host provides ---- */
int32_t UTGetOption(uint64_t optionHandle, uint32_t optionId, void* value, uint32_t* size);
int32_t XMPSPutDocPropsImp(HostIo* stream, SoRoutine* routineTable, uint64_t u1, uint64_t u2);

/* ---- Entry points exported by libpngfilter.so ---- */
typedef struct FilterInstance FilterInstance;  /* opaque: made by VwAllocProc */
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

/* Entry table filled by VwGetRtns(table, version): PNGF_ENTRY_TABLE_SIZE pointers. */
#define PNGF_ENTRY_TABLE_SIZE 36
#define PNGF_ENTRY_STREAM_OPEN 0
#define PNGF_ENTRY_STREAM_SECTION 1
#define PNGF_ENTRY_STREAM_READ 2
#define PNGF_ENTRY_STREAM_TELL 3
#define PNGF_ENTRY_STREAM_SEEK 4
#define PNGF_ENTRY_GET_INFO 5
#define PNGF_ENTRY_GET_DATA 6
#define PNGF_ENTRY_SET_DATA 7
#define PNGF_ENTRY_LOCAL_UP 8
#define PNGF_ENTRY_LOCAL_DOWN 9
#define PNGF_ENTRY_ALLOC_PROC 10
#define PNGF_ENTRY_FREE_PROC 11
#define PNGF_ENTRY_SET_USER 12
#define PNGF_ENTRY_SET_SO_RTN 13
#define PNGF_ENTRY_STREAM_CLOSE 14
#define PNGF_ENTRY_SO_DUMMY 17
#define PNGF_ENTRY_DO_SPECIAL 18   /* version 19 and later */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PNGFILTER_ABI_H */
