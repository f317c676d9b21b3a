// The interface with the host, for the filter's C++ code and the reference host: the
// C header <pngfilter/abi.h> (include/pngfilter/abi.h, installed for host writers)
// declares every record, routine type and entry point; this header only adds typed
// C++ names for its constants. Nothing here declares a record again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pngfilter/abi.h"

// ---- Status codes returned by the stream entry points ----
constexpr uint16_t kStatusOk = PNGF_STATUS_OK;
constexpr uint16_t kStatusBadStream = PNGF_STATUS_BAD_STREAM;
constexpr uint16_t kStatusNoMemory = PNGF_STATUS_NO_MEMORY;
constexpr uint16_t kStatusBadCompression = PNGF_STATUS_BAD_COMPRESSION;

constexpr uint16_t kInterfaceVersion = PNGF_INTERFACE_VERSION;

// ---- Host stream results ----
constexpr int32_t kIoOk = PNGF_IO_OK;
constexpr int32_t kIoEnd = PNGF_IO_END;
constexpr int32_t kIoBadLength = PNGF_IO_BAD_LENGTH;

constexpr uint16_t kSeekAbsolute = PNGF_SEEK_ABSOLUTE;
constexpr uint16_t kSeekRelative = PNGF_SEEK_RELATIVE;

constexpr uint32_t kDerivedRange = PNGF_DERIVED_RANGE;
constexpr uint32_t kDerivedInflate = PNGF_DERIVED_INFLATE;
constexpr uint32_t kInflateModeImage = PNGF_INFLATE_MODE_IMAGE;
constexpr uint32_t kInflateModeText = PNGF_INFLATE_MODE_TEXT;

constexpr int kIoSlotClose = PNGF_IO_SLOT_CLOSE;
constexpr int kIoSlotRead = PNGF_IO_SLOT_READ;
constexpr int kIoSlotSeek = PNGF_IO_SLOT_SEEK;
constexpr int kIoSlotTell = PNGF_IO_SLOT_TELL;
constexpr int kIoSlotOpenDerived = PNGF_IO_SLOT_OPEN_DERIVED;
constexpr int kIoSlotCount = PNGF_IO_SLOT_COUNT;

// ---- Records of the open and the section ----
constexpr uint32_t kFileFlagXmpProperties = PNGF_FILE_FLAG_XMP_PROPERTIES;
constexpr uint32_t kFileFlagXmpRawData = PNGF_FILE_FLAG_XMP_RAW_DATA;
constexpr uint32_t kFileFlagsAnswer = PNGF_FILE_FLAGS_ANSWER;
constexpr uint32_t kFilterFlagsAnswer = PNGF_FILTER_FLAGS_ANSWER;
constexpr char kFormatName[] = PNGF_FORMAT_NAME;  // with its NUL
constexpr int kOptionHandleWord = PNGF_EXTENSION_OPTION_HANDLE;

// BitmapHeader.imageKind and transparencyKind.
constexpr uint32_t kImageKindGrey = PNGF_IMAGE_KIND_GREY;
constexpr uint32_t kImageKindBilevel = PNGF_IMAGE_KIND_BILEVEL;
constexpr uint32_t kImageKindIndexed = PNGF_IMAGE_KIND_INDEXED;
constexpr uint32_t kImageKindColour = PNGF_IMAGE_KIND_COLOUR;
constexpr uint32_t kTransparencyNone = PNGF_TRANSPARENCY_NONE;
constexpr uint32_t kTransparencyPalette = PNGF_TRANSPARENCY_PALETTE;
constexpr uint32_t kTransparencyKey = PNGF_TRANSPARENCY_KEY;
constexpr uint32_t kTransparencyGreyAlpha = PNGF_TRANSPARENCY_GREY_ALPHA;
constexpr uint32_t kTransparencyColourAlpha = PNGF_TRANSPARENCY_COLOUR_ALPHA;

// ---- Host output routines ----
constexpr int kRoutineTableSize = PNGF_ROUTINE_TABLE_SIZE;
constexpr int kHostIdMin = PNGF_HOST_ID_MIN;
constexpr int kHostIdMax = PNGF_HOST_ID_MAX;

// Host routine ids the filter calls.
enum HostRoutineId : int16_t {
    kIdPutCode = PNGF_ID_PUT_CODE,
    kIdPutBreak = PNGF_ID_PUT_BREAK,
    kIdSectionKind = PNGF_ID_SECTION_KIND,
    kIdBailOut = PNGF_ID_BAIL_OUT,
    kIdPutBitmapHeader = PNGF_ID_PUT_BITMAP_HEADER,
    kIdBeginPalette = PNGF_ID_BEGIN_PALETTE,
    kIdPutPaletteEntry = PNGF_ID_PUT_PALETTE_ENTRY,
    kIdEndPalette = PNGF_ID_END_PALETTE,
    kIdPutScanLine = PNGF_ID_PUT_SCAN_LINE,
    kIdBeginTag = PNGF_ID_BEGIN_TAG,
    kIdEndTag = PNGF_ID_END_TAG,
    kIdPutPropertyHeader = PNGF_ID_PUT_PROPERTY_HEADER,
    kIdPutPropertyValue = PNGF_ID_PUT_PROPERTY_VALUE,
    kIdBeginEmbeddedData = PNGF_ID_BEGIN_EMBEDDED_DATA,
    kIdPutEmbeddedDataInfo = PNGF_ID_PUT_EMBEDDED_DATA_INFO,
    kIdPutAlphaScanLine = PNGF_ID_PUT_ALPHA_SCAN_LINE,
    kIdBeginTransparencyPalette = PNGF_ID_BEGIN_TRANSPARENCY_PALETTE,
    kIdPutTransparencyEntry = PNGF_ID_PUT_TRANSPARENCY_ENTRY,
    kIdEndTransparencyPalette = PNGF_ID_END_TRANSPARENCY_PALETTE,
    kIdEndEmbeddedData = PNGF_ID_END_EMBEDDED_DATA,
    kIdPutChars = PNGF_ID_PUT_CHARS,
    kIdSectionStart = PNGF_ID_SECTION_START,
};

// Fixed arguments of the host calls.
constexpr uint32_t kSectionStartFlags = PNGF_SECTION_START_FLAGS;
constexpr uint32_t kSectionKindImage = PNGF_SECTION_KIND_IMAGE;
constexpr uint32_t kBailOutCode = PNGF_BAIL_OUT_CODE;
constexpr uint16_t kPropertyCode = PNGF_PROPERTY_CODE;
constexpr int kPropertyCodeCount = PNGF_PROPERTY_CODE_COUNT;
constexpr uint32_t kPropertyHeaderKind = PNGF_PROPERTY_HEADER_KIND;
constexpr uint16_t kOneValue = PNGF_PROPERTY_VALUE_COUNT;

// Image properties and the first element id of a stream.
constexpr uint32_t kPropertyWidth = PNGF_PROPERTY_WIDTH;
constexpr uint32_t kPropertyHeight = PNGF_PROPERTY_HEIGHT;
constexpr uint32_t kPropertyPixelBits = PNGF_PROPERTY_PIXEL_BITS;
constexpr uint32_t kFirstTagId = PNGF_FIRST_TAG_ID;

// SoRtnPutEmbeddedDataInfo items.
constexpr uint32_t kItemRegion = PNGF_ITEM_REGION;
constexpr uint32_t kItemEnd = PNGF_ITEM_END;
constexpr uint32_t kRegionKindFile = PNGF_REGION_KIND_FILE;
static_assert(kRegionKindFile == kDerivedRange);

// Format codes of SoRtnPutAlphaScanLine.
constexpr uint32_t kAlphaFormatGrey = PNGF_ALPHA_FORMAT_GREY;
constexpr uint32_t kAlphaFormatRgb = PNGF_ALPHA_FORMAT_RGB;
static_assert((kTransparencyGreyAlpha & 0xFF) == kAlphaFormatGrey && (kTransparencyColourAlpha & 0xFF) == kAlphaFormatRgb);

// Break codes of SoRtnPutBreak.
constexpr uint16_t kBreakRowDone = PNGF_BREAK_ROW_DONE;
constexpr uint16_t kBreakNoMoreRows = PNGF_BREAK_NO_MORE_ROWS;

// Tags of tagged elements.
constexpr uint32_t kTagElement = PNGF_TAG_ELEMENT;
constexpr uint32_t kTagPropertyContent = PNGF_TAG_PROPERTY_CONTENT;
constexpr uint32_t kTagKeyword = PNGF_TAG_KEYWORD;
constexpr uint32_t kTagXmpProperties = PNGF_TAG_XMP_PROPERTIES;
constexpr uint32_t kXmpPropertiesId = PNGF_XMP_PROPERTIES_ID;
constexpr uint32_t kKeywordCloseId = PNGF_KEYWORD_CLOSE_ID;
constexpr uint32_t kXmpTagProperty = PNGF_TAG_XMP_PROPERTY;
constexpr uint32_t kXmpTagPropertyName = PNGF_TAG_XMP_PROPERTY_NAME;

constexpr uint32_t kCharsetLatin1 = PNGF_CHARSET_LATIN1;
constexpr uint32_t kCharsetUtf8 = PNGF_CHARSET_UTF8;

constexpr uint32_t kHostOptionBreakAfterSection = PNGF_HOST_OPTION_BREAK_AFTER_SECTION;

// Entry table positions filled by VwGetRtns.
constexpr int kEntryTableSize = PNGF_ENTRY_TABLE_SIZE;

constexpr uint16_t kTellNoStream = PNGF_TELL_NO_STREAM;
