// Test fixtures for decode/: images as rows of packed samples, their stored form
// (filter bytes, Adam7 passes), the layouts a host receives, and a stream state set
// up over a memory stream that stands in for the decompressed image data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "decode/adam7.h"
#include "decode/row_state.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "host/drive_rows.h"
#include "host/inflate_stream.h"
#include "host/recording_host.h"
#include "host/streams.h"
#include "tests/support/filter_seams.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace decodetest {

struct Format {
    uint8_t bitDepth;
    uint8_t colorType;
};

inline uint32_t Channels(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}
inline uint32_t PixelBits(Format f) { return f.bitDepth * Channels(f.colorType); }
inline uint32_t PackedBytes(uint32_t pixels, uint32_t bits) {
    return static_cast<uint32_t>((uint64_t{pixels} * bits + 7) / 8);
}

using Image = std::vector<Bytes>;  // rows of packed pixels, padding bits zero

// Random pixels; palette indices (and, with `maxSample`, every sample of 8 bits or
// less) stay below maxSample + 1.
inline Image RandomImage(Format f, uint32_t width, uint32_t height, uint32_t seed, uint32_t maxSample = 0xFFFF) {
    std::mt19937 rng(seed);
    const uint32_t bits = PixelBits(f), rowBytes = PackedBytes(width, bits);
    Image image(height, Bytes(rowBytes, 0));
    for (Bytes& row : image) {
        if (f.bitDepth >= 8) {
            for (uint8_t& b : row) b = static_cast<uint8_t>(rng());
            if (f.bitDepth == 8 && maxSample < 255)
                for (uint8_t& b : row) b = static_cast<uint8_t>(b % (maxSample + 1));
            continue;
        }
        const uint32_t limit = std::min<uint32_t>(maxSample, (1u << f.bitDepth) - 1);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = rng() % (limit + 1);
            row[x * f.bitDepth / 8] |= static_cast<uint8_t>(v << (8 - f.bitDepth - (x * f.bitDepth) % 8));
        }
    }
    return image;
}

// The bits of pixel x of a packed row, as bytes (sub-byte pixels: one byte holding
// the value), and the reverse.
inline Bytes GetPixel(const Bytes& row, uint32_t x, uint32_t bits) {
    if (bits >= 8) return Bytes(row.begin() + x * (bits / 8), row.begin() + (x + 1) * (bits / 8));
    uint32_t bit = x * bits;
    return {static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1))};
}
inline void PutPixel(Bytes& row, uint32_t x, uint32_t bits, const Bytes& px) {
    if (bits >= 8) {
        std::copy(px.begin(), px.end(), row.begin() + x * (bits / 8));
        return;
    }
    uint32_t bit = x * bits;
    row[bit / 8] |= static_cast<uint8_t>(px[0] << (8 - bits - bit % 8));
}

// Stored rows of one (reduced) image, row y filtered with type filterFor(y).
inline Bytes StoreRows(const Image& rows, Format f, const std::function<uint8_t(uint32_t)>& filterFor) {
    const uint32_t bpp = std::max<uint32_t>(1, PixelBits(f) / 8);
    Bytes out;
    for (uint32_t y = 0; y < rows.size(); ++y) {
        std::vector<Bytes> pair;
        if (y > 0) pair.push_back(rows[y - 1]);
        pair.push_back(rows[y]);
        Bytes stored = FilterRows(pair, bpp, filterFor(y));
        out.insert(out.end(), stored.end() - static_cast<long>(rows[y].size() + 1), stored.end());
    }
    return out;
}

// The seven reduced images of an image; a pass without pixels is empty.
inline std::vector<Image> SplitPasses(const Image& image, Format f, uint32_t width) {
    const uint32_t bits = PixelBits(f);
    std::vector<Image> passes(adam7::kPassCount);
    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
        const adam7::Pass& g = adam7::kPasses[p];
        const uint32_t w = adam7::PassColumns(p, width);
        if (w == 0) continue;
        for (uint32_t y = g.firstRow; y < image.size(); y += g.rowStep) {
            Bytes row(PackedBytes(w, bits), 0);
            for (uint32_t k = 0; k < w; ++k) PutPixel(row, k, bits, GetPixel(image[y], g.firstColumn + k * g.columnStep, bits));
            passes[p].push_back(row);
        }
    }
    return passes;
}

// Filter types for (pass, row): every type in play, changing from row to row.
inline uint8_t MixedFilter(int pass, uint32_t y) { return static_cast<uint8_t>((y + 2 * pass) % 5); }

inline Bytes StoreImage(const Image& image, Format f, uint32_t width, bool interlaced,
                        const std::function<uint8_t(int, uint32_t)>& filterFor = MixedFilter) {
    if (!interlaced) return StoreRows(image, f, [&](uint32_t y) { return filterFor(0, y); });
    Bytes out;
    std::vector<Image> passes = SplitPasses(image, f, width);
    for (int p = 0; p < 7; ++p) {
        Bytes stored = StoreRows(passes[p], f, [&](uint32_t y) { return filterFor(p, y); });
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

// What the host receives for one row: row data and alpha row.
struct Delivered {
    Bytes row;
    Bytes alpha;
    bool operator==(const Delivered&) const = default;
};
inline void PrintTo(const Delivered& d, std::ostream* os) {
    auto hex = [os](const Bytes& b) {
        for (uint8_t v : b) *os << ' ' << "0123456789ABCDEF"[v >> 4] << "0123456789ABCDEF"[v & 15];
    };
    *os << "{row";
    hex(d.row);
    if (!d.alpha.empty()) {
        *os << " | alpha";
        hex(d.alpha);
    }
    *os << '}';
}

inline Delivered HostLayout(const Bytes& row, Format f, uint32_t width) {
    Delivered d;
    const uint32_t channels = Channels(f.colorType);
    const bool alpha = f.colorType & 4;
    if (f.bitDepth == 2) {
        for (uint32_t x = 0; x < width; x += 2) {
            auto widen = [&](uint32_t i) -> uint32_t {
                if (i >= width) return 0;
                uint32_t v = GetPixel(row, i, 2)[0];
                return f.colorType == 3 ? v : v * 5;
            };
            d.row.push_back(static_cast<uint8_t>(widen(x) << 4 | widen(x + 1)));
        }
        return d;
    }
    if (f.bitDepth < 8) return {row, {}};
    const uint32_t sampleBytes = f.bitDepth / 8;
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t c = 0; c < channels; ++c) {
            uint8_t high = row[(x * channels + c) * sampleBytes];
            (alpha && c == channels - 1 ? d.alpha : d.row).push_back(high);
        }
    return d;
}

// Bits per pixel of the delivered row, as the bitmap header tells the host.
inline uint32_t DeliveredBits(Format f) {
    if (f.bitDepth == 2) return 4;
    if (f.bitDepth < 8) return f.bitDepth;
    return (f.colorType == 2 || f.colorType == 6) ? 24 : 8;
}

// Rows a host received in the events from `from` on.
inline std::vector<Delivered> RowsOf(const RecordingHost& host, size_t from = 0) {
    std::vector<Delivered> rows;
    for (size_t i = from; i < host.events.size(); ++i) {
        const Event& e = host.events[i];
        if (e.rtn == Rtn::PutScanLine || e.rtn == Rtn::PutAlphaScanLine) rows.push_back({e.row, e.alpha});
    }
    return rows;
}
inline size_t CountOf(const RecordingHost& host, Rtn r, size_t from = 0) {
    size_t n = 0;
    for (size_t i = from; i < host.events.size(); ++i) n += host.events[i].rtn == r;
    return n;
}
// Reads until a call sends break code 2; at most `calls` calls.
inline void ReadUntilEnd(Session& session, uint32_t calls = 100000) {
    RowHooks hooks;
    size_t before = 0;
    hooks.beforeRead = [&](uint64_t) { before = session.host.events.size(); };
    hooks.afterRead = [&](const ReadCallDone&) {
        for (size_t k = before; k < session.host.events.size(); ++k) {
            const Event& e = session.host.events[k];
            if (e.rtn == Rtn::PutBreak && e.a[0] == kBreakNoMoreRows) return false;
        }
        return true;
    };
    RowsLoop loop;
    loop.maxCalls = calls;
    loop.untilNoRow = false;
    RowDriver(session, std::move(hooks)).ReadRows(loop);
}

enum class Source {
    Plain,     // the stored rows in a memory stream
    Inflated,  // the host's decompressing stream over their zlib datastream
};

// A stream state set up by hand as the section leaves it, over the stored rows,
// driven through the entry points like a host.
class Decoder {
public:
    Decoder(Format f, uint32_t width, uint32_t height, bool interlaced, Bytes stored, StreamFaults faults = {},
            Source source = Source::Plain)
        : session(StaticFilterApi()), format(f), width(width) {
        // The stream is opened as a host opens it, on a file of just the header, and
        // the stored rows are served as its decompressed image data.
        header = OpenMemoryStream(PngBuilder().Ihdr(width, height, f.bitDepth, f.colorType, interlaced ? 1 : 0).Iend().Build());
        session.Open(header);
        StreamState& s = state();
        SetUpRows(&s);  // as the section sets them up
        if (source == Source::Plain) {
            inflated = OpenMemoryStream(std::move(stored), faults);
        } else {
            base = OpenMemoryStream(Zlib(stored), faults);
            inflated = OpenInflateStream(base, kInflateModeImage);
        }
        AdoptDecompressedStream(&s, inflated, /*imageDataFound=*/true);
        session.host.header.width = width;
        session.host.header.bitsPerPixel = DeliveredBits(f);
        session.host.haveHeader = true;
    }
    ~Decoder() {
        Close();  // closes a decompressing stream
        CloseBaseStream(base ? base : inflated);
        CloseBaseStream(header);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    StreamState& state() { return session.instance->state; }
    // Changes the save record the way a host does: out, changed, and back in.
    template <typename Change>
    void ChangeRecord(Change change) {
        SaveRecord record;
        session.api.getData(&record, session.instance);
        change(record);
        session.api.setData(&record, session.instance);
    }
    void Close() { session.Close(); }
    uint16_t Read() { return session.Read(); }

    std::vector<Delivered> Rows(size_t from = 0) const { return RowsOf(session.host, from); }
    size_t Count(Rtn r, size_t from = 0) const { return CountOf(session.host, r, from); }
    void ReadToEnd(uint32_t calls = 100000) { ReadUntilEnd(session, calls); }

    Session session;
    Format format;
    uint32_t width;
    HostIo* inflated = nullptr;
    HostIo* base = nullptr;  // under a decompressing stream
    HostIo* header = nullptr;  // the file the stream was opened on
};

inline std::vector<Delivered> Expected(const Image& image, Format f, uint32_t width) {
    std::vector<Delivered> rows;
    for (const Bytes& row : image) rows.push_back(HostLayout(row, f, width));
    return rows;
}

}  // namespace decodetest
