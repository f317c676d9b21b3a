/* A host for libpngfilter in C11, written from <pngfilter/abi.h> and docs/host.md:
 * it opens one PNG file, lets the filter read it, prints the image size and how many
 * rows came and, given OUT.pam, writes the image as 8-bit RGBA, pixel for pixel what
 * `pnghost decode FILE -o OUT.pam` writes.
 *
 *   cc -std=c11 -Wall -Wextra host.c $(pkg-config --cflags --libs pngfilter) -lz -o host
 *   ./host image.png [OUT.pam]  ->  "image.png: 32 x 32, 24 bits per pixel, 32 rows"
 *   ./host --stats image.png    ->  the same, and the filter's stream operations on stderr
 *
 * What a host provides: a stream object for the file (HostIo), the derived streams
 * the filter asks for through slot 6 (a range of the file, and the zlib-decompressed
 * bytes of one), and the output routines it wants to receive. The decompressing
 * stream keeps an inflate state ("cursor") where each of the filter's reads left
 * off (an interlaced image is read on from seven places, one per pass) and reads its
 * base once, in order, keeping the compressed bytes while a cursor needs them: an
 * interlaced image's data are inflated 1.5 to 1.6 times over, and the base never
 * moves back and forth. Memory: about 45 KiB per cursor and, for an interlaced image, up
 * to its compressed data. Built with -DHOST_INFLATE_CURSORS=1 it restarts at byte 0
 * on every backward seek, the design whose cost the benchmark shows.
 *
 * Exit status: 0 every row came; 1 no row came (or, with OUT.pam, an image of more
 * than 2^28 pixels, which it would keep whole); 2 usage or file error; 3 some rows
 * came (an early end or a bail-out; OUT.pam then holds the rows that came). */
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

#ifndef HOST_INFLATE_CURSORS
#define HOST_INFLATE_CURSORS 8 /* seven passes, and one to spare for a restored read */
#endif
#define INPUT_BYTES 65536    /* one read of the base */
#define TEXT_CAP (16u << 20) /* what one text chunk may inflate to: a small chunk can claim gigabytes */
#define MOST_PIXELS (1u << 28) /* of an image kept whole, as pnghost's default --max-pixels */
#define HOST_IO_FAILED (-5)
#define HOST_IO_CORRUPT (-3)
#define HOST_IO_NO_MEMORY (-4)
#define NOT_YET UINT64_MAX

/* ---- Counts of the operations on each kind of stream (--stats) ---- */
enum { FILE_STREAM, RANGE_STREAM, IMAGE_STREAM, TEXT_STREAM, KINDS };
static const char* const kKindNames[KINDS] = {"file", "range", "inflate (image data)", "inflate (text)"};
typedef struct Counts {
    uint64_t reads, bytes, mostRead, seeks, inPlace, back, forward, backBytes, backMost, tells;
    uint64_t inflated, starts, copies; /* decompressing streams */
} Counts;
static Counts counts[KINDS];

/* ---- Streams: a HostIo record first, so the record's address is the stream ---- */
typedef struct Cursor {
    z_stream z;
    int done;                /* met the end of the data or a fault: produces nothing more */
    uint64_t out, in, used;  /* next decompressed byte, next byte of the base, last use */
} Cursor;

typedef struct Stream {
    HostIo io;
    int kind;
    uint64_t position;
    FILE* file;              /* file stream */
    uint64_t filePosition;   /* where the FILE stands, so that reading on needs no seek */
    HostIo* base;            /* derived streams read their base through its slots only */
    uint64_t start, length;  /* range */
    /* Inflate: the base's bytes [inputStart, inputStart + inputBytes) as read in order. */
    unsigned char* input;
    uint64_t inputStart, inputBytes, inputCapacity;
    int baseLost;            /* a failed base read left the base somewhere unknown */
    uint64_t cap, stop;      /* reads end at the cap, and where the data ended or failed */
    int32_t stopResult;
    uint64_t clock;
    Cursor* cursors[HOST_INFLATE_CURSORS];
} Stream;

static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one);

static int32_t Seek(HostIo* io, uint16_t mode, int32_t offset) {
    Stream* s = (Stream*)io;
    Counts* n = &counts[s->kind];
    int64_t target = mode == PNGF_SEEK_ABSOLUTE ? (int64_t)(uint32_t)offset : (int64_t)s->position + offset;
    if ((mode != PNGF_SEEK_ABSOLUTE && mode != PNGF_SEEK_RELATIVE) || target < 0 || target > UINT32_MAX) return -1;
    ++n->seeks;
    if ((uint64_t)target == s->position) {
        ++n->inPlace;
    } else if ((uint64_t)target > s->position) {
        ++n->forward;
    } else {
        uint64_t back = s->position - (uint64_t)target;
        ++n->back;
        n->backBytes += back;
        if (back > n->backMost) n->backMost = back;
    }
    s->position = (uint64_t)target;
    return PNGF_IO_OK;
}

static int32_t Tell(HostIo* io, uint32_t* position) {
    Stream* s = (Stream*)io;
    ++counts[s->kind].tells;
    *position = (uint32_t)s->position;
    return PNGF_IO_OK;
}

static void CountRead(const Stream* s, uint32_t delivered) {
    Counts* n = &counts[s->kind];
    ++n->reads;
    n->bytes += delivered;
    if (delivered > n->mostRead) n->mostRead = delivered;
}

static int32_t FileRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    *delivered = 0;
    if (count == 0) return PNGF_IO_OK;
    if (s->position != s->filePosition) {
        if (FileSeek(s->file, s->position) != 0) return HOST_IO_FAILED;
        s->filePosition = s->position;
    }
    *delivered = (uint32_t)fread(buffer, 1, count, s->file);
    s->position += *delivered;
    s->filePosition = s->position;
    CountRead(s, *delivered);
    if (*delivered == count) return PNGF_IO_OK;
    return ferror(s->file) ? HOST_IO_FAILED : PNGF_IO_END;
}

static int32_t RangeRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    *delivered = 0;
    if (count == 0) return PNGF_IO_OK;
    if (s->position >= s->length) return PNGF_IO_END;
    uint64_t want = s->length - s->position < count ? s->length - s->position : count;
    int32_t r = s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, (int32_t)(uint32_t)(s->start + s->position));
    if (r != PNGF_IO_OK) return r;
    r = s->base->read(s->base, buffer, (uint32_t)want, delivered);
    if (*delivered > want) *delivered = (uint32_t)want;
    s->position += *delivered;
    CountRead(s, *delivered);
    return r == PNGF_IO_OK && want < count ? PNGF_IO_END : r;
}

/* ---- The decompressing stream: cursors, inflate states over the base's bytes ---- */
static void CursorFree(Cursor* c) {
    if (!c) return;
    inflateEnd(&c->z);
    free(c);
}

static Cursor* CursorStart(const Stream* s) {
    Cursor* c = calloc(1, sizeof *c);
    /* Text (mode 7) comes from the FLG byte on: raw deflate data follow it. */
    if (c && inflateInit2(&c->z, s->kind == TEXT_STREAM ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
        free(c);
        c = NULL;
    }
    return c;
}

static Cursor* CursorCopy(const Cursor* from) {
    Cursor* c = malloc(sizeof *c);
    if (!c) return NULL;
    *c = *from; /* its positions; the state itself is copied below */
    if (inflateCopy(&c->z, (z_streamp)&from->z) != Z_OK) {
        free(c);
        return NULL;
    }
    return c;
}

/* The data end or fail where cursor `c` stands: every later read there gets `r`. */
static int32_t Stop(Stream* s, Cursor* c, int32_t r) {
    c->done = 1;
    if (s->stop == NOT_YET) {
        s->stop = c->out;
        s->stopResult = r;
    }
    return r;
}

/* Drops the bytes no cursor reads any more, once they are half of what is kept. */
static void DropRead(Stream* s) {
    uint64_t low = s->inputStart + s->inputBytes;
    for (int i = 0; i < HOST_INFLATE_CURSORS; ++i)
        if (s->cursors[i] && s->cursors[i]->in < low) low = s->cursors[i]->in;
    uint64_t dead = low > s->inputStart ? low - s->inputStart : 0;
    if (dead == 0 || dead < s->inputBytes / 2) return;
    memmove(s->input, s->input + dead, (size_t)(s->inputBytes - dead));
    s->inputStart += dead;
    s->inputBytes -= dead;
}

/* Makes the base's byte `c->in` available. The base is read once, in order, and kept
 * while a cursor still needs it: cursors at several places that each read the base
 * where they stand would move it back and forth, and the filter's joined-IDAT stream
 * walks every chunk header between on a forward seek. */
static int32_t Feed(Stream* s, Cursor* c) {
    if (c->in < s->inputStart) { /* dropped already (a read behind every cursor): read again from there */
        int32_t r = s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, (int32_t)(uint32_t)c->in);
        if (r != PNGF_IO_OK) return r;
        s->inputStart = c->in;
        s->inputBytes = 0;
        s->baseLost = 0;
    }
    while (c->in >= s->inputStart + s->inputBytes) {
        DropRead(s);
        if (s->inputBytes + INPUT_BYTES > s->inputCapacity) {
            uint64_t capacity = s->inputCapacity ? 2 * s->inputCapacity : 4 * INPUT_BYTES;
            unsigned char* grown = realloc(s->input, (size_t)capacity);
            if (!grown) return HOST_IO_NO_MEMORY;
            s->input = grown;
            s->inputCapacity = capacity;
        }
        if (s->baseLost) {
            uint64_t end = s->inputStart + s->inputBytes;
            int32_t r = s->base->seek(s->base, PNGF_SEEK_ABSOLUTE, (int32_t)(uint32_t)end);
            if (r != PNGF_IO_OK) return r;
            s->baseLost = 0;
        }
        uint32_t got = 0;
        int32_t r = s->base->read(s->base, s->input + s->inputBytes, INPUT_BYTES, &got);
        if (got > INPUT_BYTES) got = INPUT_BYTES;
        s->inputBytes += got;
        s->baseLost = r != PNGF_IO_OK && r != PNGF_IO_END;
        if (got == 0) return r == PNGF_IO_OK ? PNGF_IO_END : r; /* a failure after bytes shows at the next read */
    }
    return PNGF_IO_OK;
}

/* Up to `count` bytes from cursor `c` into `out`, or discarded when `out` is null. */
static int32_t Produce(Stream* s, Cursor* c, unsigned char* out, uint64_t count, uint64_t* made) {
    unsigned char discard[16384];
    *made = 0;
    if (s->kind == TEXT_STREAM && c->in == 0) { /* the FLG byte, before the deflate data */
        int32_t r = Feed(s, c);
        if (r != PNGF_IO_OK) return Stop(s, c, r);
        if (s->input[0 - s->inputStart] & 0x20) return Stop(s, c, HOST_IO_CORRUPT); /* a preset dictionary: PNG has none */
        c->in = 1;
    }
    while (*made < count) {
        int32_t r = Feed(s, c);
        if (r != PNGF_IO_OK) return Stop(s, c, r);
        uint64_t room = count - *made, available = s->inputStart + s->inputBytes - c->in;
        if (!out && room > sizeof discard) room = sizeof discard;
        c->z.next_in = s->input + (c->in - s->inputStart);
        c->z.avail_in = (uInt)available; /* below 4 GiB: the base's positions are 32-bit */
        c->z.next_out = out ? out + *made : discard;
        c->z.avail_out = (uInt)room;
        int z = inflate(&c->z, Z_NO_FLUSH);
        uint64_t got = room - c->z.avail_out;
        c->in += available - c->z.avail_in;
        c->out += got;
        *made += got;
        counts[s->kind].inflated += got;
        if (z == Z_STREAM_END) return Stop(s, c, PNGF_IO_END);
        if ((z != Z_OK && z != Z_BUF_ERROR) || (got == 0 && c->z.avail_in != 0)) return Stop(s, c, HOST_IO_CORRUPT);
    }
    return PNGF_IO_OK;
}

/* A free slot, or the least recently used cursor's other than `keep`; -1 if none. */
static int FreeSlot(const Stream* s, const Cursor* keep) {
    int victim = -1;
    for (int i = 0; i < HOST_INFLATE_CURSORS; ++i) {
        const Cursor* c = s->cursors[i];
        if (!c) return i;
        if (c != keep && (victim < 0 || c->used < s->cursors[victim]->used)) victim = i;
    }
    return victim;
}

/* A cursor standing at decompressed byte `at`: the one that stands there (a pass read
 * on), else a copy of the nearest one before it, inflated forward. The copy leaves
 * the original for the read that will continue from it. */
static int32_t CursorAt(Stream* s, uint64_t at, Cursor** found) {
    Cursor* best = NULL;
    for (int i = 0; i < HOST_INFLATE_CURSORS; ++i) {
        Cursor* c = s->cursors[i];
        if (c && !c->done && c->out <= at && (!best || c->out > best->out)) best = c;
    }
    Cursor* use = best;
    if (!best || best->out < at) {
        int slot = FreeSlot(s, best);
        Cursor* made = slot < 0 ? NULL : best ? CursorCopy(best) : CursorStart(s);
        if (made) {
            if (best)
                ++counts[s->kind].copies;
            else
                ++counts[s->kind].starts;
            CursorFree(s->cursors[slot]);
            s->cursors[slot] = made;
            use = made;
        }
        if (!use) return HOST_IO_NO_MEMORY;
    }
    use->used = ++s->clock;
    uint64_t skipped = 0;
    int32_t r = use->out < at ? Produce(s, use, NULL, at - use->out, &skipped) : PNGF_IO_OK;
    *found = use;
    return r;
}

static int32_t InflateRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    Stream* s = (Stream*)io;
    *delivered = 0;
    if (count == 0) return PNGF_IO_OK;
    uint64_t end = s->cap < s->stop ? s->cap : s->stop;
    if (s->position >= end) return s->position >= s->stop ? s->stopResult : PNGF_IO_END;
    uint64_t want = end - s->position < count ? end - s->position : count, made = 0;
    Cursor* c = NULL;
    int32_t r = CursorAt(s, s->position, &c);
    if (r == PNGF_IO_OK) r = Produce(s, c, buffer, want, &made);
    s->position += made;
    *delivered = (uint32_t)made;
    CountRead(s, *delivered);
    /* Every byte asked for is success, even when the data end with it: the filter
     * takes PNGF_IO_END as "the row did not come". The end is told at the next read. */
    if (made == count) return PNGF_IO_OK;
    return r == PNGF_IO_OK ? PNGF_IO_END : r;
}

static int32_t DerivedClose(HostIo* io) {
    Stream* s = (Stream*)io;
    for (int i = 0; i < HOST_INFLATE_CURSORS; ++i) CursorFree(s->cursors[i]);
    free(s->input);
    free(s);
    return PNGF_IO_OK;
}

static Stream* NewStream(int kind, IoReadFn read, IoCloseFn close) {
    Stream* s = calloc(1, sizeof *s);
    if (!s) return NULL;
    s->kind = kind;
    s->io.close = close;
    s->io.read = read;
    s->io.seek = Seek;
    s->io.tell = Tell;
    s->io.openDerived = OpenDerived; /* range streams need it too: text is inflated through theirs */
    return s;
}

/* `base` is only ever read through its slots: for image data it is the filter's own
 * stream of the joined IDAT data, no stream of this host. */
static int32_t OpenDerived(HostIo** out, uint32_t kind, void* params, uint32_t one) {
    (void)one;
    Stream* s = NULL;
    if (kind == PNGF_DERIVED_RANGE) {
        const RangeStreamParams* p = params;
        if (p->end < p->start || !(s = NewStream(RANGE_STREAM, RangeRead, DerivedClose))) return -1;
        s->base = p->base;
        s->start = p->start;
        s->length = p->end - p->start;
    } else if (kind == PNGF_DERIVED_INFLATE) {
        const InflatedStreamParams* p = params;
        int text = p->mode == PNGF_INFLATE_MODE_TEXT;
        if (!(s = NewStream(text ? TEXT_STREAM : IMAGE_STREAM, InflateRead, DerivedClose))) return -1;
        s->base = p->base;
        s->cap = text ? TEXT_CAP : UINT32_MAX;
        s->stop = NOT_YET;
    } else {
        return -1;
    }
    *out = &s->io;
    return PNGF_IO_OK;
}

/* ---- Output routines: the first user word points at the host's record ---- */
typedef struct Host {
    BitmapHeader header;
    uint32_t fileBits;              /* property 237: the file's bits per pixel */
    uint32_t propertyId;            /* the property whose value comes next */
    uint8_t palette[256][3];
    uint8_t opacity[256];           /* of each palette entry, from its transparency */
    uint32_t paletteCount, transparencyCount;
    uint8_t lookup[256][4];         /* RGBA of each grey value or index */
    int keyed;                      /* truecolour: key[] is transparent */
    uint8_t key[3];
    uint8_t* rgba;                  /* the image, with OUT.pam; else one row */
    const char* outPath;
    uint32_t rows, bailOuts;
    int failed;
} Host;

static Host* H(uint64_t u1) { return (Host*)(uintptr_t)u1; }

static uint16_t PutBreak(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2) {
    (void)zero, (void)u1, (void)u2;
    return code == PNGF_BREAK_ROW_DONE ? PNGF_BREAK_CONTINUE : PNGF_BREAK_STOP;
}
static void BailOut(uint32_t code, uint64_t u1, uint64_t u2) {
    (void)code, (void)u2;
    ++H(u1)->bailOuts;
}
static void PutPropertyHeader(uint32_t two, uint32_t zero, uint32_t propertyId, uint64_t u1, uint64_t u2) {
    (void)two, (void)zero, (void)u2;
    H(u1)->propertyId = propertyId;
}
static void PutPropertyValue(uint16_t count, uint32_t zero, const uint32_t* value, uint64_t u1, uint64_t u2) {
    (void)zero, (void)u2;
    if (count == 1 && H(u1)->propertyId == PNGF_PROPERTY_PIXEL_BITS) H(u1)->fileBits = *value;
}
static void BeginPalette(uint64_t u1, uint64_t u2) {
    (void)u2;
    H(u1)->paletteCount = 0; /* a second PLTE replaces the first */
}
static void PutPaletteEntry(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2) {
    Host* h = H(u1);
    (void)u2;
    if (h->paletteCount < 256) { /* a PLTE may hold more entries than an index reaches */
        h->palette[h->paletteCount][0] = (uint8_t)r;
        h->palette[h->paletteCount][1] = (uint8_t)g;
        h->palette[h->paletteCount][2] = (uint8_t)b;
        ++h->paletteCount;
    }
}
static void BeginTransparencyPalette(uint64_t u1, uint64_t u2) {
    (void)u2;
    H(u1)->transparencyCount = 0;
}
static void PutTransparencyEntry(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    Host* h = H(u1);
    (void)b, (void)c, (void)u2;
    if (h->transparencyCount < 256) h->opacity[h->transparencyCount++] = (uint8_t)(255 - a);
}

/* The key as the rows deliver it, or -1 when no delivered value is the key. */
static int DeliveredGreyKey(uint32_t key, uint32_t fileBits) {
    if (fileBits == 2) return key <= 3 ? (int)key * 5 : -1; /* 2-bit samples arrive widened, x 5 */
    if (fileBits == 1 || fileBits == 4 || fileBits == 8) return key < (1u << fileBits) ? (int)key : -1;
    return -1; /* 16-bit: rows hold high bytes, the key is not applied */
}

static void PutBitmapHeader(const BitmapHeader* header, uint64_t u1, uint64_t u2) {
    Host* h = H(u1);
    (void)u2;
    h->header = *header;
    free(h->rgba);
    uint64_t pixels = (uint64_t)header->width * (h->outPath ? header->height : 1);
    h->rgba = pixels <= MOST_PIXELS ? malloc((size_t)pixels * 4) : NULL;
    h->failed = !h->rgba;
    h->rows = 0;
    int key = -1;
    h->keyed = 0;
    if (header->transparencyKind == PNGF_TRANSPARENCY_KEY && header->imageKind == PNGF_IMAGE_KIND_COLOUR) {
        h->keyed = h->fileBits == 24; /* the key holds low bytes; 16-bit rows hold high ones */
        for (int i = 0; i < 3; ++i) h->key[i] = (uint8_t)(header->transparentValue >> (8 * i));
    } else if (header->transparencyKind == PNGF_TRANSPARENCY_KEY) {
        key = DeliveredGreyKey(header->transparentValue, h->fileBits);
    }
    uint32_t values = header->bitsPerPixel <= 8 ? 1u << header->bitsPerPixel : 0;
    for (uint32_t v = 0; v < values; ++v) {
        uint8_t* e = h->lookup[v];
        if (header->imageKind == PNGF_IMAGE_KIND_INDEXED) {
            int known = v < h->paletteCount; /* indices beyond the palette: opaque black */
            e[0] = known ? h->palette[v][0] : 0;
            e[1] = known ? h->palette[v][1] : 0;
            e[2] = known ? h->palette[v][2] : 0;
            e[3] = known && v < h->transparencyCount ? h->opacity[v] : 255;
        } else {
            e[0] = e[1] = e[2] = (uint8_t)(v * 255 / (values - 1));
            e[3] = (int)v == key ? 0 : 255;
        }
    }
}

/* One delivered row, colour and (when `alpha`) alpha, into RGBA. */
static void PlaceRow(Host* h, const uint8_t* row, const uint8_t* alpha) {
    const BitmapHeader* hd = &h->header;
    if (h->failed || h->rows >= hd->height) return;
    uint8_t* out = h->rgba + (h->outPath ? (size_t)h->rows * hd->width * 4 : 0);
    ++h->rows;
    for (uint32_t k = 0; k < hd->width; ++k) {
        uint8_t* p = out + 4 * (size_t)k;
        if (hd->bitsPerPixel == 24) {
            memcpy(p, row + 3 * (size_t)k, 3);
            p[3] = h->keyed && !memcmp(p, h->key, 3) ? 0 : 255;
        } else {
            uint32_t bits = hd->bitsPerPixel, perByte = 8 / bits, shift = 8 - bits * (k % perByte + 1);
            memcpy(p, h->lookup[(row[k / perByte] >> shift) & ((1u << bits) - 1)], 4);
        }
        if (alpha) p[3] = alpha[k];
    }
}

static void PutScanLine(const uint8_t* row, uint64_t u1, uint64_t u2) {
    (void)u2;
    PlaceRow(H(u1), row, NULL);
}
static void PutAlphaScanLine(const uint8_t* row, const uint8_t* alpha, uint32_t format, uint64_t u1, uint64_t u2) {
    (void)format, (void)u2; /* PNGF_ALPHA_FORMAT_RGB comes with 24-bit rows, _GREY with 8-bit ones */
    PlaceRow(H(u1), row, alpha);
}

/* README: the core of a host, as README.md shows it */
/* One file through the filter: every row reaches PutScanLine or PutAlphaScanLine. */
static int DecodeFile(Stream* file, Host* host) {
    static const struct {
        int16_t id;
        SoRoutine routine;
    } routines[] = {
        {PNGF_ID_PUT_BREAK, (SoRoutine)PutBreak},                   /* 8: go on, 2: stop */
        {PNGF_ID_BAIL_OUT, (SoRoutine)BailOut},
        {PNGF_ID_PUT_PROPERTY_HEADER, (SoRoutine)PutPropertyHeader}, /* 237: the file's depth */
        {PNGF_ID_PUT_PROPERTY_VALUE, (SoRoutine)PutPropertyValue},
        {PNGF_ID_BEGIN_PALETTE, (SoRoutine)BeginPalette},
        {PNGF_ID_PUT_PALETTE_ENTRY, (SoRoutine)PutPaletteEntry},
        {PNGF_ID_BEGIN_TRANSPARENCY_PALETTE, (SoRoutine)BeginTransparencyPalette},
        {PNGF_ID_PUT_TRANSPARENCY_ENTRY, (SoRoutine)PutTransparencyEntry},
        {PNGF_ID_PUT_BITMAP_HEADER, (SoRoutine)PutBitmapHeader},
        {PNGF_ID_PUT_SCAN_LINE, (SoRoutine)PutScanLine},            /* grey, palette, RGB */
        {PNGF_ID_PUT_ALPHA_SCAN_LINE, (SoRoutine)PutAlphaScanLine}, /* grey or RGB, and alpha */
    };
    FilterInstance* filter = VwAllocProc();
    if (!filter) return PNGF_STATUS_NO_MEMORY;
    uint64_t cell = 0;
    VwLocalUp(1, &cell, filter); /* first: it resets every routine */
    for (size_t i = 0; i < sizeof routines / sizeof routines[0]; ++i)
        VwSetSoRtn(routines[i].id, routines[i].routine, filter);
    VwSetUser((uint64_t)(uintptr_t)host, 0, filter); /* back in every routine */

    HostFileInfo info;
    memset(&info, 0, sizeof info);
    int status = VwStreamOpen(&file->io, PNGF_INTERFACE_VERSION, NULL, &info, filter);
    if (status == PNGF_STATUS_OK) status = VwStreamSection(&file->io, filter); /* header, palette, text */
    if (status == PNGF_STATUS_OK)
        for (uint32_t before = (uint32_t)-1; host->rows < host->header.height && host->rows != before;) {
            before = host->rows;
            VwStreamRead(&file->io, filter); /* rows arrive until PutBreak says stop */
        }
    VwStreamClose(&file->io, filter); /* also closes the decompressing stream */
    VwFreeProc(filter);
    return status;
}
/* README: end */

static int32_t FileClose(HostIo* io) {
    (void)io; /* never called: the filter closes only the streams it opened */
    return PNGF_IO_OK;
}

/* The rows that came, as PAM: the image that pnghost writes. */
static int WriteImage(const Host* h) {
    FILE* f = fopen(h->outPath, "wb");
    if (!f) return 0;
    fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
            (unsigned)h->header.width, (unsigned)h->rows);
    size_t bytes = (size_t)h->rows * h->header.width * 4;
    int ok = fwrite(h->rgba, 1, bytes, f) == bytes;
    return fclose(f) == 0 && ok;
}

/* Counts as doubles: exact to 2^53, and one format for every C library. */
static void PrintCounts(void) {
    for (int k = 0; k < KINDS; ++k) {
        const Counts* n = &counts[k];
        if (!n->reads && !n->seeks && !n->tells) continue;
        fprintf(stderr, "%s: %.0f reads of %.0f bytes (most %.0f), %.0f tells, %.0f seeks: %.0f in place, "
                "%.0f forward, %.0f back (%.0f bytes, most %.0f)", kKindNames[k], (double)n->reads,
                (double)n->bytes, (double)n->mostRead, (double)n->tells, (double)n->seeks, (double)n->inPlace,
                (double)n->forward, (double)n->back, (double)n->backBytes, (double)n->backMost);
        if (k >= IMAGE_STREAM)
            fprintf(stderr, "; %.0f bytes inflated, %.0f cursors started, %.0f copied", (double)n->inflated,
                    (double)n->starts, (double)n->copies);
        fputc('\n', stderr);
    }
}

int main(int argc, char** argv) {
    int stats = argc > 1 && strcmp(argv[1], "--stats") == 0;
    if (argc - stats < 2 || argc - stats > 3) {
        fprintf(stderr, "usage: %s [--stats] FILE.png [OUT.pam]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1 + stats];
    Stream* file = NewStream(FILE_STREAM, FileRead, FileClose);
    if (!file || !(file->file = fopen(path, "rb"))) {
        fprintf(stderr, "%s: cannot open\n", path);
        free(file);
        return 2;
    }
    Host host;
    memset(&host, 0, sizeof host);
    host.outPath = argc - stats == 3 ? argv[2 + stats] : NULL;
    int status = DecodeFile(file, &host);
    fclose(file->file);
    free(file);
    if (stats) PrintCounts();
    int code = host.rows == host.header.height && host.bailOuts == 0 ? 0 : 3;
    if (status != PNGF_STATUS_OK || host.rows == 0) {
        fprintf(stderr, "%s: status %d, no row\n", path, status);
        code = 1;
    } else {
        printf("%s: %u x %u, %u bits per pixel, %u rows\n", path, (unsigned)host.header.width,
               (unsigned)host.header.height, (unsigned)host.header.bitsPerPixel, (unsigned)host.rows);
        if (host.outPath && !WriteImage(&host)) {
            fprintf(stderr, "%s: cannot write\n", host.outPath);
            code = 2;
        }
    }
    free(host.rgba);
    return code;
}
