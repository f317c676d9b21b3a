// wuffs 0.4 as a peer of the decode benchmark: one PNG from memory to a whole image
// in the pixel format wuffs reports for the file (no conversion beyond its own
// layout), with the checksums checked (its default) or not (its ignore-checksum
// quirk). Built alone, as C, so its single-file release compiles as its authors build
// it; bench/wuffs_peer.h is all the benchmark sees of it.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__PNG
#define WUFFS_CONFIG__MODULE__ZLIB
#include "bench/third_party/wuffs/wuffs-v0.4.c"

#include "bench/wuffs_peer.h"

const char* WuffsPeerDecode(const uint8_t* file, size_t size, int ignoreChecksum, uint8_t* firstByte) {
    wuffs_png__decoder* dec = wuffs_png__decoder__alloc();
    if (!dec) return "wuffs: no memory";
    if (ignoreChecksum) wuffs_png__decoder__set_quirk(dec, WUFFS_BASE__QUIRK_IGNORE_CHECKSUM, 1);
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)file, size, true);
    wuffs_base__image_config ic;
    wuffs_base__status st = wuffs_png__decoder__decode_image_config(dec, &ic, &src);
    const char* err = NULL;
    uint8_t* pixels = NULL;
    uint8_t* work = NULL;
    if (st.repr) {
        err = st.repr;
        goto done;
    }
    uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg), h = wuffs_base__pixel_config__height(&ic.pixcfg);
    uint64_t bytes = wuffs_base__pixel_config__pixbuf_len(&ic.pixcfg);
    uint64_t workBytes = wuffs_png__decoder__workbuf_len(dec).max_incl;
    pixels = malloc(bytes ? bytes : 1);
    work = malloc(workBytes ? workBytes : 1);
    if (!pixels || !work) {
        err = "wuffs: no memory";
        goto done;
    }
    wuffs_base__pixel_buffer pb;
    st = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(pixels, bytes));
    if (!st.repr)
        st = wuffs_png__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                              wuffs_base__make_slice_u8(work, workBytes), NULL);
    if (st.repr)
        err = st.repr;
    else if (w && h)
        *firstByte = pixels[0];
done:
    free(work);
    free(pixels);
    free(dec);
    return err;
}

const char* WuffsPeerInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t window, size_t inputChunk,
                             uint64_t* produced) {
    *produced = 0;
    wuffs_zlib__decoder* dec = wuffs_zlib__decoder__alloc();
    if (!dec) return "wuffs: no memory";
    uint8_t work[1];  // the zlib decoder asks for at most one byte of work buffer
    // The input arrives `inputChunk` bytes at a time, as a stream's refills bring it.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)in, inSize, false);
    src.meta.wi = inputChunk < inSize ? inputChunk : inSize;
    src.meta.closed = src.meta.wi == inSize;
    wuffs_base__io_buffer dst = wuffs_base__ptr_u8__writer(out, window);
    const char* err = NULL;
    for (;;) {
        wuffs_base__status st = wuffs_zlib__decoder__transform_io(dec, &dst, &src, wuffs_base__make_slice_u8(work, sizeof work));
        if (!st.repr) {
            *produced += dst.meta.wi;
            break;
        }
        if (st.repr == wuffs_base__suspension__short_write) {
            // The window is taken: the next begins at its end.
            *produced += dst.meta.wi;
            dst.meta.pos += dst.meta.wi;
            dst.meta.wi = 0;
        } else if (st.repr == wuffs_base__suspension__short_read && !src.meta.closed) {
            src.meta.wi = inSize - src.meta.wi > inputChunk ? src.meta.wi + inputChunk : inSize;
            src.meta.closed = src.meta.wi == inSize;
        } else {
            err = st.repr;
            break;
        }
    }
    free(dec);
    return err;
}
