/* A minimal host for libpngfilter, in C11: it opens one PNG file, lets the filter
 * read it, and prints the image size and how many rows came.
 *
 *   cc -std=c11 -Wall -Wextra host.c $(pkg-config --cflags --libs pngfilter) -lz -o host
 *   ./host image.png        ->  "image.png: 32 x 32, 24 bits per pixel, 32 rows"
 *
 * What a host provides: a stream object for the file (HostIo), the derived streams
 * the filter asks for through slot 6 (a range of the file, and the zlib-decompressed
 * bytes of one), and the output routines it wants to receive. This one inflates a
 * derived stream in one go at its first read; a real host bounds that memory. */
#include <pngfilter/abi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* A seek to any position of the interface's 32-bit range: Windows' long is 32 bits. */
#ifdef _WIN32
#define FileSeek(file, position) _fseeki64(file, (__int64)(position), SEEK_SET)
#else
#define FileSeek(file, position) fseek(file, (long)(position), SEEK_SET)
#endif

/* ---- Streams: a HostIo record first, so the record's address is the stream ---- */
typedef struct Stream {
    HostIo io;
    FILE* file;             /* the base stream */
    HostIo* base;           /* derived streams read their base through its slots */
    uint64_t start, length; /* range */
    uint32_t mode;          /* inflate: PNGF_INFLATE_MODE_IMAGE or _TEXT */
    int inflated;
    unsigned char* data;    /* inflate: every decompressed byte */
    uint64_t size, position;
} Stream;

static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one);

static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
    Stream* s = (Stream*)io;
    int64_t target = mode == PNGF_SEEK_ABSOLUTE ? (int64_t)(uint32_t)offset : (int64_t)s->position + offset;
    if ((mode != PNGF_SEEK_ABSOLUTE && mode != PNGF_SEEK_RELATIVE) || target < 0 || target > UINT32_MAX) return -1;
    s->position = (uint64_t)target;
    return PNGF_IO_OK;
}

static int32_t Tell(HostIo* io, uint32_t* position) {
    *position = (uint32_t)((Stream*)io)->position;
    return PNGF_IO_OK;
}

static int32_t FileRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    *delivered = 0;
    if (count == 0) return PNGF_IO_OK;
    if (FileSeek(s->file, s->position) != 0) return -5;
    *delivered = (uint32_t)fread(buffer, 1, count, s->file);
    s->position += *delivered;
    return *delivered == count ? PNGF_IO_OK : PNGF_IO_END;
}

static int32_t RangeRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    *delivered = 0;
    if (s->position >= s->length) return count ? PNGF_IO_END : PNGF_IO_OK;
    uint64_t want = s->length - s->position < count ? s->length - s->position : count;
    int32_t r = s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, (int32_t)(uint32_t)(s->start + s->position));
    if (r != PNGF_IO_OK) return r;
    r = s->base->read(s->base, buffer, (uint32_t)want, delivered);
    s->position += *delivered;
    return r == PNGF_IO_OK && want < count ? PNGF_IO_END : r;
}

/* Inflates the whole base stream: a zlib datastream, or (text) raw deflate data after
 * the FLG byte. Stops at the end of the data, at damage, or at 256 MiB. */
static void InflateAll(Stream* s) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, s->mode == PNGF_INFLATE_MODE_TEXT ? -15 : 15) != Z_OK) return;
    unsigned char in[16384];
    uint32_t got = 0;
    uint64_t capacity = 0;
    int r = Z_OK;
    if (s->mode == PNGF_INFLATE_MODE_TEXT) s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, 1);
    else s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, 0);
    while (r == Z_OK && capacity < (256u << 20)) {
        if (z.avail_in == 0) {
            s->base->read(s->base, in, sizeof in, &got);
            if (got == 0) break;
            z.next_in = in;
            z.avail_in = got;
        }
        if (s->size == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            unsigned char* grown = realloc(s->data, capacity);
            if (!grown) break;
            s->data = grown;
        }
        z.next_out = s->data + s->size;
        z.avail_out = (uInt)(capacity - s->size);
        r = inflate(&z, Z_NO_FLUSH);
        s->size = capacity - z.avail_out;
    }
    inflateEnd(&z);
}

static int32_t InflateRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    if (!s->inflated) {
        s->inflated = 1;
        InflateAll(s);
    }
    *delivered = 0;
    if (s->position >= s->size) return count ? PNGF_IO_END : PNGF_IO_OK;
    uint64_t n = s->size - s->position < count ? s->size - s->position : count;
    memcpy(buffer, s->data + s->position, n);
    s->position += n;
    *delivered = (uint32_t)n;
    return n == count ? PNGF_IO_OK : PNGF_IO_END;
}

static int32_t DerivedClose(HostIo* io) {
    free(((Stream*)io)->data);
    free(io);
    return PNGF_IO_OK;
}

static int32_t BaseClose(HostIo* io) {
    (void)io;  /* the host closes its base stream itself */
    return PNGF_IO_OK;
}

static Stream* NewStream(IoReadFn read, IoCloseFn close) {
    Stream* s = calloc(1, sizeof *s);
    if (!s) return NULL;
    s->io.close = close;
    s->io.read = read;
    s->io.seek = Seek;
    s->io.tell = Tell;
    s->io.openDerived = OpenDerived;
    return s;
}

static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one) {
    (void)one;
    Stream* s = NULL;
    if (kind == PNGF_DERIVED_RANGE) {
        const RangeStreamParams* p = params;
        if (p->end < p->start || !(s = NewStream(RangeRead, DerivedClose))) return -1;
        s->base = p->base;
        s->start = p->start;
        s->length = p->end - p->start;
    } else if (kind == PNGF_DERIVED_INFLATE) {
        const InflatedStreamParams* p = params;
        if (!(s = NewStream(InflateRead, DerivedClose))) return -1;
        s->base = p->base;
        s->mode = p->mode;
    } else {
        return -1;
    }
    *out = &s->io;
    return PNGF_IO_OK;
}

/* ---- Output routines: the first user word points at the host's record ---- */
typedef struct Host {
    BitmapHeader header;
    uint32_t rows;
    uint32_t bailOuts;
} Host;

static Host* H(uint64_t u1) { return (Host*)(uintptr_t)u1; }

static uint16_t PutBreak(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2) {
    (void)zero, (void)u1, (void)u2;
    return code == PNGF_BREAK_ROW_DONE ? PNGF_BREAK_CONTINUE : PNGF_BREAK_STOP;
}
static void PutBitmapHeader(const BitmapHeader* header, uint64_t u1, uint64_t u2) {
    (void)u2;
    H(u1)->header = *header;
}
static void PutScanLine(const uint8_t* row, uint64_t u1, uint64_t u2) {
    (void)row, (void)u2;
    ++H(u1)->rows;
}
static void PutAlphaScanLine(const uint8_t* row, const uint8_t* alpha, uint32_t format, uint64_t u1, uint64_t u2) {
    (void)row, (void)alpha, (void)format, (void)u2;
    ++H(u1)->rows;
}
static void BailOut(uint32_t code, uint64_t u1, uint64_t u2) {
    (void)code, (void)u2;
    ++H(u1)->bailOuts;
}

/* README: the core of a host, as README.md shows it */
/* One file through the filter: every row reaches PutScanLine or PutAlphaScanLine. */
static int DecodeFile(Stream* file, Host* host) {
    FilterInstance* filter = VwAllocProc();
    if (!filter) return PNGF_STATUS_NO_MEMORY;
    uint64_t cell = 0;
    VwLocalUp(1, &cell, filter);                                     /* first: it resets every routine */
    VwSetSoRtn(PNGF_ID_PUT_BREAK, (SoRoutine)PutBreak, filter);      /* 8: go on, 2: stop */
    VwSetSoRtn(PNGF_ID_PUT_BITMAP_HEADER, (SoRoutine)PutBitmapHeader, filter);
    VwSetSoRtn(PNGF_ID_PUT_SCAN_LINE, (SoRoutine)PutScanLine, filter);            /* grey, palette, RGB */
    VwSetSoRtn(PNGF_ID_PUT_ALPHA_SCAN_LINE, (SoRoutine)PutAlphaScanLine, filter); /* grey or RGB, and alpha */
    VwSetSoRtn(PNGF_ID_BAIL_OUT, (SoRoutine)BailOut, filter);
    VwSetUser((uint64_t)(uintptr_t)host, 0, filter);                 /* back in every routine */

    HostFileInfo info;
    memset(&info, 0, sizeof info);
    int status = VwStreamOpen(&file->io, PNGF_INTERFACE_VERSION, NULL, &info, filter);
    if (status == PNGF_STATUS_OK) status = VwStreamSection(&file->io, filter);  /* header, palette, text */
    if (status == PNGF_STATUS_OK)
        for (uint32_t before = (uint32_t)-1; host->rows < host->header.height && host->rows != before;) {
            before = host->rows;
            VwStreamRead(&file->io, filter);  /* rows arrive until PutBreak says stop */
        }
    VwStreamClose(&file->io, filter);
    VwFreeProc(filter);
    return status;
}
/* README: end */

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    Stream* file = NewStream(FileRead, BaseClose);
    if (!file || !(file->file = fopen(argv[1], "rb"))) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 2;
    }
    Host host;
    memset(&host, 0, sizeof host);
    int status = DecodeFile(file, &host);
    fclose(file->file);
    free(file);

    if (status != PNGF_STATUS_OK) {
        fprintf(stderr, "%s: status %d\n", argv[1], status);
        return 1;
    }
    printf("%s: %u x %u, %u bits per pixel, %u rows\n", argv[1], (unsigned)host.header.width,
           (unsigned)host.header.height, (unsigned)host.header.bitsPerPixel, (unsigned)host.rows);
    return host.rows == host.header.height && host.bailOuts == 0 ? 0 : 3;
}
