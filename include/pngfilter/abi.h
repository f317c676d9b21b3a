/* pngfilter: the interface between the PNG stream filter (libpngfilter.so, on Windows
 * pngfilter.dll) and the host that loads it. Records, routine ids, statuses, break
 * codes and the entry points' signatures; every layout is fixed to the byte (64-bit
 * pointers, little-endian, fixed-width fields only: the same under Linux's LP64 and
 * Windows' LLP64), and checked here at compile time.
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
 * that VwGetRtns fills (PNGF_ENTRY_*). docs/host.md (installed beside the README) is
 * the host writer's guide: the calls of one file, which routine comes when, saving
 * and restoring a read position, and what a host must and must not do; this header
 * states every rule it relies on, beside the record or routine concerned.
 *
 * Threads. The filter starts no thread and takes no lock. One instance serves one
 * caller at a time: its entry points, and the output routines and stream operations
 * they call back, run on the calling thread, so a host that moves an instance between
 * threads orders those calls itself. Separate instances are independent and may be
 * used from separate threads at once. The library has no global state that changes
 * after the first call of any entry point (its table of row kernels is filled once,
 * at that call, and only read after it).
 *
 * Pointers. Every pointer the filter passes to an output routine (a row, a header, a
 * value, text units) is valid only during that call: a host copies what it keeps.
 * Every pointer a host passes to an entry point is read or written during that call
 * only, except the HostIo given to VwStreamOpen, VwStreamSection and VwStreamRead,
 * which must stay valid until VwStreamClose, and the routines and user words, which
 * stay in use until the next VwLocalUp or VwFreeProc. */
#ifndef PNGFILTER_ABI_H
#define PNGFILTER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PNGF_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define PNGF_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#if defined(_WIN32)
#define PNGF_EXPORT /* the DLL exports the names of its .def file */
#elif defined(__GNUC__) || defined(__clang__)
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

/* ---- VwGetInfo ids (the answer is written to the caller's buffer) ----
 * Ids 1 to 13 answer (VwGetInfo returns 1); any other id writes nothing and returns
 * 0. Numbers are little-endian; ids 1 to 11 answer 2 bytes, 12 and 13 answer 4.
 * What ids 2 to 6 and 10 to 13 mean is the host's: the filter only gives the values. */
#define PNGF_INFO_ID_FIRST 1
#define PNGF_INFO_ID_LAST 13
#define PNGF_INFO_SAVE_RECORD_SIZE 1    /* uint16_t: sizeof(SaveRecord) */
#define PNGF_INFO_INTERFACE_VERSION 7   /* uint16_t */
#define PNGF_INFO_BUILD_DATE 8          /* "Mmm dd yyyy" and NUL: PNGF_INFO_BUILD_DATE_BYTES */
#define PNGF_INFO_BUILD_TIME 9          /* "hh:mm:ss" and NUL: PNGF_INFO_BUILD_TIME_BYTES */
#define PNGF_INFO_BUILD_DATE_BYTES 12
#define PNGF_INFO_BUILD_TIME_BYTES 9
#define PNGF_INFO_NUMBER_BYTES 2        /* ids 1 to 7, 10 and 11 */
#define PNGF_INFO_WORD_BYTES 4          /* ids 12 and 13 */
#define PNGF_INFO_ANSWER_2 608u
#define PNGF_INFO_ANSWER_3 10880u
#define PNGF_INFO_ANSWER_4 400u
#define PNGF_INFO_ANSWER_5 440u
#define PNGF_INFO_ANSWER_6 1u
#define PNGF_INFO_ANSWER_10 0u
#define PNGF_INFO_ANSWER_11 0u
#define PNGF_INFO_ANSWER_12 0x12345678u   /* 4 bytes: 78 56 34 12 */
#define PNGF_INFO_ANSWER_13 0u            /* 4 bytes */

/* VwStreamTell's status when no host stream was recorded yet, or after VwStreamClose (0 otherwise). */
#define PNGF_TELL_NO_STREAM 1

/* ---- Host stream results ---- */
#define PNGF_IO_OK 0
#define PNGF_IO_END (-9)                /* no byte at or past the end of the data */
#define PNGF_IO_BAD_LENGTH (-1)

/* Seek modes of IoSeekFn: an absolute offset is unsigned (0 to 2^32 - 1), a relative
 * one signed; the filter seeks its host stream backward too. */
#define PNGF_SEEK_ABSOLUTE 0
#define PNGF_SEEK_RELATIVE 1

/* Kinds of IoOpenDerivedFn and their parameter records. */
#define PNGF_DERIVED_RANGE 8            /* RangeStreamParams */
#define PNGF_DERIVED_INFLATE 19         /* InflatedStreamParams */
#define PNGF_INFLATE_MODE_IMAGE 1       /* a zlib datastream: the image data */
#define PNGF_INFLATE_MODE_TEXT 7        /* text: a range from the FLG byte of a zlib datastream */

/* ---- Host stream object: twelve operation slots ----
 * Positions are byte offsets from the start of the stream, 32-bit: a file's data past
 * 4 GiB cannot be addressed. Every operation returns PNGF_IO_OK on success; any
 * other result but PNGF_IO_END is a failure, never taken for the end of the data:
 * the filter tells the host (VwStreamOpen with status 9, later with a bail-out;
 * inside text it only shortens the text).
 *
 * Streams, and what the filter does with each:
 *   The host's stream (the file), given to VwStreamOpen, VwStreamSection and
 *     VwStreamRead: the same object for all three, valid until VwStreamClose. Read
 *     with small reads from VwStreamOpen to the first IDAT chunk (see VwStreamSection),
 *     then only through the joined-IDAT stream. Each VwStreamRead with rows to give
 *     starts with one absolute seek to where the image data stand, so a host may use
 *     the stream in between; VwStreamTell tells it, VwStreamSeek seeks it.
 *   The joined-IDAT stream, the filter's own: `base` of the image data's
 *     decompressing stream (InflatedStreamParams).
 *   Range streams (kind 8) of the host's stream, for compressed text and for the
 *     XMP packet: RangeStreamParams.
 *   Decompressing streams (kind 19): of the image data (mode 1), read by absolute
 *     seeks back and forth; of a text chunk's range (mode 7), read once in order.
 *
 * Slots. The filter calls, without a check for null: read, seek and tell of the
 * host's stream; read and seek of the image data's decompressing stream, read of a
 * text one; close of every derived stream it opened. Of a range stream it calls
 * only openDerived and close (the host's own decompressor and XMP reader read it).
 * It never closes the host's stream, never tells a derived stream, and never calls
 * slots 2, 5 and 7 to 11: those may be null. Slot 6 (openDerived) is checked: null,
 * or a result other than PNGF_IO_OK, is a stream that cannot be had (the image data:
 * a bail-out and no rows; compressed text: the text is left out; the XMP packet: not
 * reported). The host's stream needs it (ranges and the image data's decompressing
 * stream are opened through it), and so does every range stream: a text chunk's
 * decompressing stream is opened through its range's slot 6. */
typedef struct HostIo HostIo;
/* Releases a derived stream. The filter closes only those it opened: a range and a
 * text stream before the chunk handler that opened them returns, the image data's
 * at VwStreamClose (or at a second VwStreamSection). */
typedef int32_t (*IoCloseFn)(HostIo* io);
/* Reads up to `count` bytes into `buffer`; `*delivered` (preset to 0 by the filter)
 * gets how many came; a count above `count` is taken as `count`. PNGF_IO_END only
 * when fewer bytes than asked came: a read that delivers every byte asked for returns
 * PNGF_IO_OK even when the data end with it, or the filter takes the end for that
 * read's (the last stored rows of an image are lost, a chunk header ends the chunk
 * walk with a bail-out). Fewer bytes than asked may come with PNGF_IO_OK: the filter
 * asks again for the rest, and a read that delivers nothing ends the data. The buffer
 * is the filter's, valid during the call. */
typedef int32_t (*IoReadFn)(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered);
/* Moves to `offset` (PNGF_SEEK_ABSOLUTE) or by it (PNGF_SEEK_RELATIVE). */
typedef int32_t (*IoSeekFn)(HostIo* io, uint16_t mode, int32_t offset);
/* Stores the absolute position in `*position`. */
typedef int32_t (*IoTellFn)(HostIo* io, uint32_t* position);
/* Opens a derived stream of `kind` (PNGF_DERIVED_RANGE or PNGF_DERIVED_INFLATE) with
 * its parameter record, read during the call; `one` is 1. `*out` gets the new stream,
 * which the filter closes with its own IoClose; after a failed open the filter uses
 * nothing written to `*out`. The stream to derive from is the record's `base`. */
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

/* Kind 8: the bytes of `base` from `start` to `end`; positions count from `start`.
 * `base` is always the host's own stream (the file), `start` < `end` (a range is
 * never empty), both within its 32-bit positions, and the range lives at most
 * until the chunk handler that opened it returns. What a range covers:
 *   zTXt, and iTXt with its compression flag set: from the second byte of the
 *     chunk's zlib datastream (its FLG byte; the CMF byte before it is left out) to
 *     the end of the chunk's data (the Adler-32 included, the CRC not). The filter
 *     reads nothing of it itself: it opens a decompressing stream of mode 7 on it
 *     through the range's own slot 6, reads that, closes it and then the range.
 *   The XMP packet (HostFileInfo flag PNGF_FILE_FLAG_XMP_PROPERTIES): the packet's
 *     bytes, from after the iTXt chunk's translated keyword to the end of its data,
 *     given to the host's XMPSPutDocPropsImp, which reads it as it likes. */
typedef struct RangeStreamParams {
    HostIo* base;
    uint64_t start;  /* absolute position of the first byte */
    uint64_t end;    /* absolute position after the last byte */
} RangeStreamParams;
PNGF_STATIC_ASSERT(sizeof(RangeStreamParams) == 24, "RangeStreamParams size");
PNGF_STATIC_ASSERT(offsetof(RangeStreamParams, start) == 8, "RangeStreamParams.start");
PNGF_STATIC_ASSERT(offsetof(RangeStreamParams, end) == 16, "RangeStreamParams.end");

/* Kind 19: the decompressed bytes of `base` (RFC 1950 and 1951), from position 0,
 * with absolute seeks to any of them, forward and backward; a read past the end
 * delivers what there is (PNGF_IO_END, above). A seek by itself should cost nothing:
 * the filter seeks before every read, mostly to where the last read ended.
 *
 * Mode 1, the image data (T below: its stored rows, decompressed).
 *   Base: the filter's joined-IDAT stream, the data of the IDAT chunks one after
 * another: position 0 at the first IDAT chunk's first data byte, PNGF_IO_END where a
 * chunk other than IDAT follows, PNGF_IO_BAD_LENGTH for an IDAT length with bit 31
 * set, the host stream's failures as they came. It lives inside the filter's instance
 * until VwStreamClose, which closes the decompressing stream first. Its read, seek,
 * tell and close are the filter's, its other slots copies of the host stream's: it is
 * no stream of the host's type, and a host uses it through its slots only, never
 * casts it or reads the file behind it. Its costs, in operations of the host's
 * stream: reading on, the host's reads cut at each chunk's end plus, per chunk
 * entered, a relative seek of 4 (the CRC), a read of 8 (the header) and a tell; a
 * seek back into any chunk read before, one absolute seek (into the first chunk, its
 * header is read again; every chunk entered is noted, up to 2^18 of them, and past
 * that a step back walks at most 1/32 of the chunks); a seek forward past the end of
 * the current chunk walks every chunk header in between, 4 operations each. So a
 * decompressor reads its base in order and never moves it back and forth: one that
 * keeps several inflate states keeps the compressed bytes they still need (at most
 * the image data's size in the file) rather than let each read the base where it
 * stands (4000 x 3000 interlaced, 26 MB of IDAT data in 8 KiB chunks: 200,000 reads
 * of 8 bytes, 400,000 seeks and 200,000 tells of the file, against 6,400 reads,
 * 3,200 seeks and 3,200 tells read in order).
 *   Reads: stored rows (a filter-type byte and the row's bytes), a strip at a time,
 * each with one absolute seek and one read: up to 16 rows of one pass and at most
 * 256 KiB, or one row when a row is wider; the last strip of a pass may be shorter;
 * one row per read for a non-interlaced palette image of 2, 4 or 8 bits whose PLTE
 * has fewer entries than its indices reach; after a read that came short or failed,
 * the strip's first row alone again. Non-interlaced: each read starts where the last
 * one ended. Interlaced (Adam7): the seven passes' rows are stored one pass after
 * the other (pass 7, every odd row, in the second half of T) and are read side by
 * side as the output rows need them; each pass's strips in order, each where that
 * pass's last read ended: seven places to go on from. With strips of 16 rows (rows
 * of up to 16 KiB), every 128 output rows read passes 1, 2, 4, 6, 7, 5, 3, 6, 7, 4,
 * 6, 7, 5, 6, 7: 15 reads, 5 of them backward (to passes 5, 3, 4, 5 and 1, from a
 * later pass), 10 forward; a step back spans on average half of T (0.53), at most
 * almost all of it (0.97). Measured: 1600 x 1600 RGB, 189 reads, 62 back and 126
 * forward, 7.7 MB of T; 4000 x 3000 RGB or RGBA, 354 reads, 117 back and 236
 * forward; PngSuite's 32 x 32 files, 7 reads (one per pass), 2 back. After a restore
 * (VwSetData), reads go back to where the restored call read.
 *   Cost: a host keeps an inflate state where each read ended and goes on with the
 * one standing where the next read starts (one for a non-interlaced image, seven for
 * an interlaced one); for a read where none stands, it copies the nearest state
 * before it (zlib's inflateCopy) and inflates forward, never starting again at byte
 * 0. That inflates T 1.5 to 1.6 times over (a copy inflates, to reach its place, what
 * other passes read later; examples/host.c). Or it keeps the inflated data: with b
 * the file's bits per pixel (at most twice bitsPerPixel, an alpha sample counted as
 * 8 more), T is at most height x (width x b / 8 + 4) + 14 bytes, interlaced or not;
 * the BitmapHeader comes just before this stream is opened. A decompressor that
 * restarts at byte 0 on every backward seek inflates T 30 to 40 times over (1600 x
 * 1600: 309 MB for 7.7 MB, 19 times the time).
 *
 * Mode 7, compressed text. `base` is a range stream of the host's (kind 8, above),
 * starting at the FLG byte: the stream skips that byte (its bit 0x20 would ask for a
 * preset dictionary, which PNG never has) and inflates the raw deflate data after it.
 * The filter reads it from position 0 in reads of 256 bytes, never seeking, until a
 * read delivers nothing or returns other than PNGF_IO_OK, and closes it. The
 * reference host inflates with windowBits -15, checks no Adler-32 and reports the end
 * of the data past 16 MiB of text, which guards it against small chunks that claim
 * gigabytes.
 * The filter passes mode 1 or 7 only; the other fields are 0 (unset28 too, which the
 * interface leaves unset): a host reads none of them. */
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

/* The host's record of the file, read and answered by VwStreamOpen (owned by the
 * host, used during that call only). */
typedef struct HostFileInfo {
    uint32_t flags;             /* in: PNGF_FILE_FLAG_* (0x100 wins over 0x80); out: PNGF_FILE_FLAGS_ANSWER */
    uint32_t filterFlags;       /* out: PNGF_FILTER_FLAGS_ANSWER */
    uint8_t untouched[8];       /* never read or written */
    const uint64_t* extension;  /* in: null or four host words; word PNGF_EXTENSION_OPTION_HANDLE is the
                                 * option handle passed to UTGetOption (0: none) */
    char formatName[8];         /* out: PNGF_FORMAT_NAME and its NUL (4 bytes written) */
} HostFileInfo;
/* What VwStreamOpen writes into the record once the interface version matched. */
#define PNGF_FILE_FLAGS_ANSWER 4u
#define PNGF_FILTER_FLAGS_ANSWER 0x10100u
#define PNGF_FORMAT_NAME "PNG"
#define PNGF_EXTENSION_OPTION_HANDLE 3
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, flags) == 0, "HostFileInfo.flags");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, filterFlags) == 4, "HostFileInfo.filterFlags");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, extension) == 16, "HostFileInfo.extension");
PNGF_STATIC_ASSERT(offsetof(HostFileInfo, formatName) == 24, "HostFileInfo.formatName");
PNGF_STATIC_ASSERT(sizeof(HostFileInfo) == 32, "HostFileInfo size");

/* BitmapHeader.imageKind: what the rows hold. */
#define PNGF_IMAGE_KIND_GREY 2      /* grey samples of 4 or 8 bits (files of 2 to 16; grey with alpha too) */
#define PNGF_IMAGE_KIND_BILEVEL 4   /* 1-bit grey */
#define PNGF_IMAGE_KIND_INDEXED 8   /* palette indices of 1, 4 or 8 bits */
#define PNGF_IMAGE_KIND_COLOUR 16   /* R, G, B bytes (truecolour with alpha too) */

/* BitmapHeader.transparencyKind. The low byte of the two alpha kinds equals the
 * alpha format of their rows (PNGF_ALPHA_FORMAT_*). */
#define PNGF_TRANSPARENCY_NONE 0
#define PNGF_TRANSPARENCY_PALETTE 4          /* a transparency entry per palette entry follows (tRNS) */
#define PNGF_TRANSPARENCY_KEY 8              /* transparentValue names the transparent grey or colour */
#define PNGF_TRANSPARENCY_GREY_ALPHA 0x1020  /* rows come with an alpha row */
#define PNGF_TRANSPARENCY_COLOUR_ALPHA 0x1001

/* The image, sent once per section with SoRtnPutBitmapHeader (valid during the call),
 * after the palette, the transparency entries, the text and the XMP packet, just
 * before the image data's decompressing stream is opened.
 *
 * The transparent key (transparencyKind PNGF_TRANSPARENCY_KEY; transparentValue is 0
 * otherwise), against the delivered rows, with d the file's bits per pixel (property
 * PNGF_PROPERTY_PIXEL_BITS, sent before the header):
 *   grey (imageKind 2 or 4): the tRNS grey sample as the file stores it, 16 bits, 0
 *     to 2^d - 1 in a valid file. d = 1, 4 or 8: the delivered sample that equals it
 *     is transparent. d = 2: samples arrive widened to 4 bits as value x 5, and so
 *     must the key be (a key of 1 is the delivered 5). d = 16: the rows hold each
 *     sample's high byte only, so no delivered value is the key, and by the
 *     interface's design it stays unapplied: those pixels are opaque (a key cut to 8
 *     bits would make transparent every pixel that merely shares its high byte).
 *   truecolour (imageKind 16): the low bytes of the tRNS red, green and blue samples,
 *     0x00BBGGRR (red in bits 0 to 7). d = 24 (8-bit samples): a pixel whose delivered
 *     R, G and B equal them is transparent. d = 48: the rows hold high bytes and the
 *     key low ones: unapplied, as for 16-bit grey.
 *   A key beyond the depth's range matches nothing. The key is never gamma-mapped: on
 *   interlaced rows that a gAMA chunk maps (SoRtnPutScanLineFn) it meets the mapped
 *   samples. Images with alpha have no key; a palette image has transparency entries
 *   instead (PNGF_TRANSPARENCY_PALETTE, SoRtnPutTransparencyEntryFn). */
typedef struct BitmapHeader {
    uint32_t headerSize;        /* 52, sizeof(BitmapHeader) */
    uint32_t imageKind;         /* PNGF_IMAGE_KIND_* */
    uint32_t width;             /* pixels, from IHDR */
    uint32_t height;            /* rows, from IHDR */
    uint32_t width2;            /* the width again */
    uint32_t fixedOne1;         /* 1 */
    uint32_t bitsPerPixel;      /* of a delivered colour row (its alpha row apart), not of the file:
                                 * 1 (1-bit grey or indices), 4 (2- or 4-bit grey or indices: 2-bit
                                 * samples come widened), 8 (8- or 16-bit grey, also with alpha; 8-bit
                                 * indices), 24 (RGB of 8 or 16 bits, also with alpha). 16-bit samples
                                 * come cut to their high byte. The file's depth: property 237 */
    uint32_t fixedOne2;         /* 1 */
    uint32_t xResolution;       /* pHYs of unit 1 (metre): dots per inch, as the interface converts
                                 * (2835 -> 72, 11811 -> 300); of unit 0: the file's numbers, an
                                 * aspect of unknown unit; 0 without pHYs, and for 0xFFFFFFFF */
    uint32_t yResolution;       /* as xResolution */
    uint32_t transparencyKind;  /* PNGF_TRANSPARENCY_* */
    uint32_t transparentValue;  /* PNGF_TRANSPARENCY_KEY: the file's 16-bit grey sample, or the low bytes
                                 * of its red, green and blue samples as 0x00BBGGRR (above); else 0 */
    uint32_t reserved;          /* 0 */
} BitmapHeader;
PNGF_STATIC_ASSERT(sizeof(BitmapHeader) == 52, "BitmapHeader size");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, bitsPerPixel) == 24, "BitmapHeader.bitsPerPixel");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, xResolution) == 32, "BitmapHeader.xResolution");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, transparencyKind) == 40, "BitmapHeader.transparencyKind");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, transparentValue) == 44, "BitmapHeader.transparentValue");
PNGF_STATIC_ASSERT(offsetof(BitmapHeader, reserved) == 48, "BitmapHeader.reserved");

/* What VwGetData saves and VwSetData restores: a read position to resume from. A host
 * keeps it as opaque bytes, meaningful only for the stream and instance it came from.
 * To come back to a read call: VwStreamTell, then VwGetData, before the call; later
 * VwSetData, then VwStreamSeek, and the next VwStreamRead delivers the rows that call
 * delivered (its decompressing stream is read again from there: backward seeks). */
typedef struct SaveRecord {
    uint32_t savedPosition;     /* host stream position noted by VwStreamTell */
    uint32_t rowIndex;          /* the next output row */
    uint32_t passRowIndex[7];   /* the next stored row of each Adam7 pass (pass p + 1 at p) */
    uint32_t readCount;         /* VwStreamRead calls made (no limit) */
    uint32_t optionsRead;       /* 1 once the section read the host option */
    uint32_t nextTagId;         /* id of the next tagged element (PNGF_FIRST_TAG_ID for a new stream) */
} SaveRecord;
/* Where row delivery once stopped; calls past it deliver rows too. Kept for hosts
 * that name it. */
#define PNGF_READ_CALLS_MAX 2048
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

/* Fixed arguments of the routines below. */
#define PNGF_SECTION_START_FLAGS 0x8000u  /* SoRtnSectionStart */
#define PNGF_SECTION_KIND_IMAGE 4u        /* SoRtnSectionKind(4, 0, 0): the one section is an image */
#define PNGF_BAIL_OUT_CODE 9u             /* SoRtnBailOut: something could not be read; the filter goes on */
#define PNGF_PROPERTY_CODE 257            /* SoRtnPutCode, PNGF_PROPERTY_CODE_COUNT times per property */
#define PNGF_PROPERTY_CODE_COUNT 13
#define PNGF_PROPERTY_HEADER_KIND 2u      /* SoRtnPutPropertyHeader(2, 0, id) */
#define PNGF_PROPERTY_VALUE_COUNT 1       /* SoRtnPutPropertyValue(1, 0, &value) */

/* Image properties, each a tagged element (PNGF_TAG_ELEMENT) at the start of the
 * section, before the palette and the BitmapHeader. Inside each: a property-content
 * element, SoRtnPutPropertyHeader(2, 0, id), then SoRtnPutPropertyValue(1, 0, &value):
 * a host reads a value with those two routines. */
#define PNGF_PROPERTY_WIDTH 235           /* pixels */
#define PNGF_PROPERTY_HEIGHT 236          /* rows */
#define PNGF_PROPERTY_PIXEL_BITS 237      /* the file's bits per pixel, the one place its depth is told:
                                           * grey and indexed, the bit depth (1, 2, 4, 8 or 16);
                                           * truecolour 24 or 48, with alpha 32 or 64; grey with alpha
                                           * 16 at 16 bits and, by the interface's design, 0 at 8 */
#define PNGF_FIRST_TAG_ID 500             /* the first element id of a stream: 500 to 502 are the
                                           * properties, text elements follow from 503 */

/* SoRtnPutEmbeddedDataInfo items: an XMP packet's file region, then the end. */
#define PNGF_ITEM_REGION 193              /* (193, PNGF_REGION_KIND_FILE, start, length) */
#define PNGF_ITEM_END 194                 /* (194, 0, 0, 0) */
#define PNGF_REGION_KIND_FILE 8           /* a region of the file: the number of PNGF_DERIVED_RANGE */

/* SoRtnPutAlphaScanLine's format: the kind of the colour row beside the alpha row. */
#define PNGF_ALPHA_FORMAT_GREY 32u        /* one grey byte per pixel */
#define PNGF_ALPHA_FORMAT_RGB 1u          /* R, G, B bytes per pixel */

/* u1 and u2 are the host's user words (VwSetUser), passed back last on every call.
 * Every pointer argument is valid only during the call. */
typedef void (*SoRtnPutCodeFn)(uint16_t code, uint64_t u1, uint64_t u2);
/* After each row (PNGF_BREAK_ROW_DONE) and at the end of the rows or the section
 * (PNGF_BREAK_NO_MORE_ROWS). Answer PNGF_BREAK_CONTINUE for the next row in this
 * VwStreamRead call, anything else to end the call. */
typedef uint16_t (*SoRtnPutBreakFn)(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2);
typedef void (*SoRtnSectionKindFn)(uint32_t kind, uint32_t a, uint32_t b, uint64_t u1, uint64_t u2);
typedef void (*SoRtnBailOutFn)(uint32_t code, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutBitmapHeaderFn)(const BitmapHeader* header, uint64_t u1, uint64_t u2);
typedef void (*SoRtnNoArgsFn)(uint64_t u1, uint64_t u2); /* begin/end palette and transparency palette */
/* One palette entry, 0 to 255 each (the PLTE bytes), in file order: index i is the
 * i-th entry since SoRtnBeginPalette. Only an indexed image's PLTE of at most 4096
 * bytes is reported (a truecolour image's suggested palette is not): length / 3
 * entries, so more than 256 may come (no index reaches them); a second PLTE begins
 * again. Rows may hold indices beyond the palette (no PLTE at all, interlaced rows,
 * 1-bit rows); non-interlaced rows of 2, 4 and 8 bits have them replaced by the
 * last entry's index. */
typedef void (*SoRtnPutPaletteEntryFn)(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2);
/* One row of an image without alpha, top to bottom; `row` holds
 * ceil(width * bitsPerPixel / 8) bytes:
 *   1-bit grey, 4-bit grey and palette indices: packed, most significant bits first
 *     (2-bit samples widened to 4 bits: grey value x 5, indices unchanged);
 *   8-bit grey and indices: one byte per pixel; 16-bit grey: the high byte of each;
 *   RGB: R, G, B bytes per pixel (16-bit: the high byte of each sample).
 * A grey sample of b = bitsPerPixel bits stands for value / (2^b - 1) of full white.
 * Interlaced rows come assembled, in output order. Where a gAMA chunk selects a
 * table, interlaced rows of grey (4 bits and more) and truecolour come gamma-mapped,
 * every byte of a pixel (alpha and a 16-bit sample's low byte too), non-interlaced
 * rows never: the interface's design. */
typedef void (*SoRtnPutScanLineFn)(const uint8_t* row, uint64_t u1, uint64_t u2);
typedef void (*SoRtnBeginTagFn)(uint32_t tag, uint32_t id, const uint32_t* value, uint64_t u1, uint64_t u2);
typedef void (*SoRtnEndTagFn)(uint32_t tag, uint32_t id, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutPropertyHeaderFn)(uint32_t two, uint32_t zero, uint32_t propertyId, uint64_t u1,
                                         uint64_t u2);
typedef void (*SoRtnPutPropertyValueFn)(uint16_t count, uint32_t zero, const uint32_t* value, uint64_t u1,
                                        uint64_t u2);
/* The host may store a handle in `*handle` (preset to 0); it comes back in SoRtnEndEmbeddedData. */
typedef void (*SoRtnBeginEmbeddedDataFn)(uint32_t* handle, uint64_t u1, uint64_t u2);
typedef void (*SoRtnPutEmbeddedDataInfoFn)(uint32_t item, uint32_t a, uint32_t b, uint32_t c, uint64_t u1,
                                           uint64_t u2);
/* One row of an image with alpha: `row` as SoRtnPutScanLineFn gives it (grey or R, G, B
 * bytes, the high byte of 16-bit samples), `alpha` one byte per pixel, 0 transparent to
 * 255 opaque (the high byte of 16-bit alpha; gamma-mapped where the row is), `format`
 * PNGF_ALPHA_FORMAT_GREY (8-bit rows) or PNGF_ALPHA_FORMAT_RGB (24-bit rows). Such an
 * image's rows come only here, none through SoRtnPutScanLineFn. Both rows are valid
 * during the call only. */
typedef void (*SoRtnPutAlphaScanLineFn)(const uint8_t* row, const uint8_t* alpha, uint32_t format,
                                        uint64_t u1, uint64_t u2);
/* One transparency per palette entry, three equal values: 255 - the entry's PNG alpha
 * (0 opaque to 255 fully transparent); entries beyond tRNS come as 0. One call for
 * each entry of the palette reported before the tRNS chunk (none without one), in
 * the entries' order; a tRNS of more than 256 bytes brings a bail-out first. */
typedef void (*SoRtnPutTransparencyEntryFn)(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2);
typedef void (*SoRtnEndEmbeddedDataFn)(uint32_t handle, uint32_t zero, uint64_t u1, uint64_t u2);
/* 1 to 256 text units, one per byte of the chunk's field, in `charset` (PNGF_CHARSET_*). */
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
/* Tags the host's XMP reader (XMPSPutDocPropsImp) sends inside PNGF_TAG_XMP_PROPERTIES:
 * one element per property, holding an element with its name, then its value. */
#define PNGF_TAG_XMP_PROPERTY 0x80410000u
#define PNGF_TAG_XMP_PROPERTY_NAME 0x80420000u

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
/* Does nothing; it also stands in every routine slot the host has not filled.
 * VwGetSectionData, VwSetSectionData and VwStreamReadRecord are the same routine. */
PNGF_EXPORT void SODummy(void);
PNGF_EXPORT void VwGetSectionData(void);
PNGF_EXPORT void VwSetSectionData(void);
PNGF_EXPORT void VwStreamReadRecord(void);
/* Fills the host's entry table (PNGF_ENTRY_TABLE_SIZE pointers) as far as `version` reaches. */
PNGF_EXPORT void VwGetRtns(void** table, uint16_t version);
/* A new zero-filled instance, or null when the heap has no room. */
PNGF_EXPORT FilterInstance* VwAllocProc(void);
/* Releases the instance; a stream still open is closed first, as VwStreamClose
 * would (the decompressing stream the filter opened included). Null: nothing. */
PNGF_EXPORT void VwFreeProc(FilterInstance* instance);
/* Writes the answer for `id` (PNGF_INFO_*) and returns 1, or writes nothing and returns 0. */
PNGF_EXPORT uint32_t VwGetInfo(void* answer, uint16_t id);
/* Copies the instance's SaveRecord out to `destination` (48 bytes), or back from `source`. */
PNGF_EXPORT void VwGetData(void* destination, FilterInstance* instance);
PNGF_EXPORT void VwSetData(const void* source, FilterInstance* instance);
/* Stores `value` in the host's `*cell`, then resets every routine slot to SODummy:
 * register the routines after it. */
PNGF_EXPORT void VwLocalUp(uint64_t value, uint64_t* cell, FilterInstance* instance);
/* Stores `value` in `*cell`; nothing else. */
PNGF_EXPORT void VwLocalDown(uint64_t value, uint64_t* cell);
/* The two words passed back last in every output routine call. */
PNGF_EXPORT void VwSetUser(uint64_t user1, uint64_t user2, FilterInstance* instance);
/* Registers `routine` for host id `id` (PNGF_ID_*, 1 to 144; others are ignored, null
 * stands for SODummy). */
PNGF_EXPORT void VwSetSoRtn(int16_t id, SoRoutine routine, FilterInstance* instance);
/* Returns 0. */
PNGF_EXPORT uint16_t VwDoSpecial(void);
/* Starts a stream: `version` must be PNGF_INTERFACE_VERSION; answers `info`; reads
 * IHDR (the signature is skipped unread): an absolute seek of `io` to 8, a read of 8
 * (IHDR's length and type) and one of 17 (its data and CRC). Calls no output
 * routine. Returns a PNGF_STATUS_*. `io` stands just after IHDR when it returns, and
 * must still stand there for VwStreamSection. An open over a stream not yet closed
 * closes it first, as VwStreamClose would; a host still closes each stream itself.
 *
 * A null instance: VwStreamOpen, VwStreamSection and VwStreamRead return
 * PNGF_STATUS_BAD_STREAM, VwStreamTell PNGF_TELL_NO_STREAM, VwStreamSeek 0, and every
 * other entry point does nothing. */
PNGF_EXPORT uint16_t VwStreamOpen(HostIo* io, uint16_t version, void* unused, HostFileInfo* info,
                                  FilterInstance* instance);
/* Describes the image: section start, the three properties, the chunks before the
 * first IDAT (palette, transparency, text, XMP), the BitmapHeader; opens the image
 * data's decompressing stream through `io`'s slot 6; sets up the rows. Returns
 * PNGF_STATUS_OK, or PNGF_STATUS_BAD_STREAM for a width of 2^31 or more.
 * It reads `io` on from IHDR, chunk by chunk: a read of 8 (the header), the chunk's
 * own reads (PLTE its length, at most 4096; tRNS 2, 6 or its length; gAMA a tell and
 * 4; pHYs 9; tEXt, zTXt and iTXt a tell, reads of at most 4096, the derived streams
 * of compressed text or of the XMP packet, and an absolute seek back to the chunk's
 * data), then a relative seek over the rest and the CRC (back a few bytes after a
 * read past a short chunk's end). Other chunks are only sought over, and no CRC is
 * read. At the first IDAT chunk it tells the data's position; text and XMP after it
 * are never reported. */
PNGF_EXPORT uint16_t VwStreamSection(HostIo* io, FilterInstance* instance);
/* Delivers rows, top to bottom, until the break routine ends the call. Returns 0.
 * A call when no row is left only sends PNGF_BREAK_NO_MORE_ROWS. It starts with one
 * absolute seek of the host's stream to where the image data stand (a host may use
 * the stream between calls), then reads the image data's decompressing stream
 * (InflatedStreamParams); pass the same `io` as to VwStreamSection. */
PNGF_EXPORT uint16_t VwStreamRead(HostIo* io, FilterInstance* instance);
/* Notes the host stream's position in the SaveRecord (PNGF_TELL_NO_STREAM when none
 * was recorded, or after VwStreamClose), and seeks back to the noted one (nothing
 * after VwStreamClose). */
PNGF_EXPORT uint16_t VwStreamTell(HostIo* io, FilterInstance* instance);
PNGF_EXPORT uint16_t VwStreamSeek(HostIo* io, FilterInstance* instance);
/* Releases everything the stream allocated and the streams it opened; the host's own
 * stream is not closed. A second call releases nothing. */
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
/* Versions from which further entries are written, and the entries set to null:
 * 34 and 35 always, 15 and 16 from version 1, 19 to 22 from 23, 23 to 33 from 30. */
#define PNGF_RTNS_VERSION_DO_SPECIAL 19
#define PNGF_RTNS_VERSION_CLEARS_19_TO_22 23
#define PNGF_RTNS_VERSION_CLEARS_23_TO_33 30

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PNGFILTER_ABI_H */
