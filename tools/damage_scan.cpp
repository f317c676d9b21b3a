#include "tools/damage_scan.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/adam7.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr uint8_t kMaxFilterType = 4;
constexpr size_t kBlock = 1 << 16;
// Findings of one kind told one by one (rows with a bad filter type, chunks with a
// wrong CRC, IDAT chunks out of order); the rest are counted, so that a file of many
// small damaged chunks cannot make a finding of every 12 bytes.
constexpr uint64_t kNamedEach = 8;
constexpr uint64_t kBeyondRows = uint64_t{16} << 20;  // image data inflated past what the rows need

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string ChunkAt(const std::string& type, uint64_t at) { return "chunk " + type + " at byte " + std::to_string(at); }

// Bits of one stored pixel, 0 for a colour type the filter refuses.
uint32_t PixelBits(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case 0:
        case 3: return bitDepth;
        case 2: return 3u * bitDepth;
        case 4: return 2u * bitDepth;
        case 6: return 4u * bitDepth;
    }
    return 0;
}

// A kind of finding that many rows or chunks of a file may have.
struct Counted {
    const char* kind;
    const char* chunk;    // the chunk type of the count's finding, "" for any
    const char* counted;  // what the ones past the named ones are
    uint64_t seen = 0;

    // Whether this finding is one to tell by itself.
    bool Named() { return ++seen <= kNamedEach; }
    void TellCounted(std::vector<Damage>* out) const {
        if (seen > kNamedEach)
            out->push_back({kind, chunk, -1, -1, -1, "and " + std::to_string(seen - kNamedEach) + " more " + counted});
    }
};

// The stored rows in the order the decompressed data holds them, one at a time.
class RowWalk {
public:
    explicit RowWalk(const ImageLayout& l) : l_(l), bits_(PixelBits(l.colorType, l.bitDepth)) {
        pass_ = l.interlace ? 0 : -1;
        Enter();
    }
    bool done() const { return done_; }
    uint64_t start() const { return start_; }
    int32_t pass() const { return pass_ + 1; }  // 0: not interlaced
    uint64_t row() const { return row_; }
    void Next() {
        start_ += rowBytes_ + 1;
        if (++row_ < rows_) return;
        if (pass_ < 0 || ++pass_ >= static_cast<int32_t>(adam7::kPassCount)) {
            done_ = true;
            return;
        }
        Enter();
    }

private:
    // The first pass from pass_ on that has pixels.
    void Enter() {
        for (;;) {
            uint64_t columns = l_.width;
            rows_ = l_.height;
            if (pass_ >= 0) {
                columns = adam7::PassColumns(static_cast<uint32_t>(pass_), l_.width);
                rows_ = adam7::PassRows(static_cast<uint32_t>(pass_), l_.height);
            }
            row_ = 0;
            rowBytes_ = (columns * bits_ + 7) / 8;
            if (bits_ != 0 && columns != 0 && rows_ != 0) return;
            if (pass_ < 0 || ++pass_ >= static_cast<int32_t>(adam7::kPassCount)) {
                done_ = true;
                return;
            }
        }
    }

    ImageLayout l_;
    uint32_t bits_;
    int32_t pass_;
    uint64_t rows_ = 0, row_ = 0, rowBytes_ = 0, start_ = 0;
    bool done_ = false;
};

// The joined IDAT data as it arrives chunk by chunk: the zlib header, the deflate
// data, the Adler-32 checksum, and the filter type of each stored row.
class ImageDataCheck {
public:
    ImageDataCheck(const ImageLayout* layout, std::vector<Damage>* out) : out_(out) {
        if (layout) rows_.emplace_back(*layout);
    }
    ~ImageDataCheck() {
        if (inflating_) inflateEnd(&z_);
    }

    void Feed(const uint8_t* p, size_t n) {
        seen_ = true;
        while (n > 0 && !stopped_) {
            if (header_.size() < 2) {
                const size_t k = std::min(n, 2 - header_.size());
                header_.insert(header_.end(), p, p + k);
                p += k;
                n -= k;
                if (header_.size() == 2 && !StartInflate()) stopped_ = true;
            } else if (!ended_) {
                const size_t used = Inflate(p, n);
                p += used;
                n -= used;
            } else {
                const size_t k = std::min(n, 4 - trailer_.size());
                trailer_.insert(trailer_.end(), p, p + k);
                if (trailer_.size() == 4) stopped_ = true;  // anything after the checksum is not read
                p += k;
                n -= k;
            }
        }
    }

    void Finish() {
        if (!seen_ || stopped_) {
            if (trailer_.size() == 4) CheckAdler();
            badRows_.TellCounted(out_);
            return;
        }
        if (header_.size() < 2) {
            Add("zlib-header", "image data: it ends inside the zlib header");
        } else if (!ended_) {
            Add("zlib-truncated", "image data: the compressed data ends before the deflate stream does, after " +
                                      std::to_string(produced_) + " decompressed bytes");
        } else {
            Add("adler32", "image data: the Adler-32 checksum after the deflate stream is missing");
        }
        badRows_.TellCounted(out_);
    }

private:
    void Add(const char* kind, std::string text, int32_t pass = -1, int64_t row = -1) {
        out_->push_back({kind, "IDAT", -1, pass, row, std::move(text)});
    }

    bool StartInflate() {
        const uint8_t cmf = header_[0], flg = header_[1];
        std::string why;
        if ((cmf & 0x0F) != 8)
            why = "compression method " + std::to_string(cmf & 0x0F) + ", not 8 (deflate)";
        else if ((cmf >> 4) > 7)
            why = "a window of 2^" + std::to_string((cmf >> 4) + 8) + " bytes, over 32 KiB";
        else if ((cmf * 256u + flg) % 31 != 0)
            why = "its check bits do not match";
        else if (flg & 0x20)
            why = "it asks for a preset dictionary, which PNG does not allow";
        if (!why.empty()) {
            char bytes[16];
            std::snprintf(bytes, sizeof bytes, "%02x %02x", cmf, flg);
            Add("zlib-header", std::string("image data: the zlib header (") + bytes + ") is damaged: " + why);
            return false;
        }
        std::memset(&z_, 0, sizeof z_);
        if (inflateInit2(&z_, -15) != Z_OK) return false;
        inflating_ = true;
        adler_ = adler32(0, nullptr, 0);
        return true;
    }

    size_t Inflate(const uint8_t* p, size_t n) {
        z_.next_in = const_cast<uint8_t*>(p);
        z_.avail_in = static_cast<uInt>(std::min<size_t>(n, kBlock));
        const uInt given = z_.avail_in;
        uint8_t window[kBlock];
        int r = Z_OK;
        while (r == Z_OK && (z_.avail_in > 0 || z_.avail_out == 0)) {
            z_.next_out = window;
            z_.avail_out = sizeof window;
            r = inflate(&z_, Z_NO_FLUSH);
            const size_t made = sizeof window - z_.avail_out;
            CheckRows(window, made);
            adler_ = adler32(adler_, window, static_cast<uInt>(made));
            produced_ += made;
            if (r == Z_BUF_ERROR) r = Z_OK;  // wants more input
            if (r == Z_OK && BeyondRows()) {
                Add("extra-data", "image data: more than " + std::to_string(kBeyondRows >> 20) +
                                      " MiB beyond what the rows need; not read further");
                stopped_ = true;
                return given - z_.avail_in;
            }
            if (r == Z_OK && z_.avail_in == 0 && z_.avail_out != 0) break;
        }
        if (r == Z_STREAM_END) {
            ended_ = true;
        } else if (r != Z_OK) {
            Add("deflate-data", "image data: the deflate data is damaged after " + std::to_string(produced_) +
                                    " decompressed bytes (" + (z_.msg ? z_.msg : "zlib error " + std::to_string(r)) +
                                    ")");
            stopped_ = true;
        }
        return given - z_.avail_in;
    }

    // Data far past the last row is read no further, so that a small file cannot
    // make the check inflate without end.
    bool BeyondRows() const {
        return !rows_.empty() && rows_.front().done() && produced_ > rows_.front().start() + kBeyondRows;
    }

    void CheckAdler() {
        const uint32_t stored = Be32(trailer_.data());
        if (stored != adler_)
            Add("adler32", "image data: the Adler-32 checksum is " + Hex32(stored) + ", the data gives " +
                               Hex32(static_cast<uint32_t>(adler_)));
    }

    // The filter type of every stored row whose first byte is in this part.
    void CheckRows(const uint8_t* part, size_t n) {
        if (rows_.empty()) return;
        RowWalk& w = rows_.front();
        while (!w.done() && w.start() < produced_ + n) {
            const uint8_t type = part[w.start() - produced_];
            if (type > kMaxFilterType) {
                if (badRows_.Named()) {
                    std::string where = w.pass() ? "pass " + std::to_string(w.pass()) + " row " : "row ";
                    Add("filter-type", where + std::to_string(w.row()) + ": filter type " + std::to_string(type) +
                                           ", not 0 to 4",
                        w.pass(), static_cast<int64_t>(w.row()));
                }
            }
            w.Next();
        }
    }

    std::vector<Damage>* out_;
    std::vector<RowWalk> rows_;  // empty when the layout is unknown
    std::vector<uint8_t> header_, trailer_;
    z_stream z_{};
    bool inflating_ = false, seen_ = false, ended_ = false, stopped_ = false;
    uLong adler_ = 0;
    uint64_t produced_ = 0;
    Counted badRows_{"filter-type", "IDAT", "rows with a filter type over 4"};
};

void AddChunk(std::vector<Damage>* out, const char* kind, const std::string& type, uint64_t at, std::string text) {
    out->push_back({kind, type, static_cast<int64_t>(at), -1, -1, ChunkAt(type, at) + ": " + std::move(text)});
}

}  // namespace

std::vector<Damage> ScanDamage(const InputBytes& input, const ImageLayout* layout) {
    std::vector<Damage> out;
    uint8_t head[8] = {};
    if (input.ReadAt(0, head, 8) == 8 && std::memcmp(head, kSignature, 8) != 0) {
        std::string bytes;
        char b[4];
        for (uint8_t c : head) std::snprintf(b, sizeof b, " %02x", c), bytes += b;
        out.push_back({"signature", "", 0, -1, -1, "the PNG signature (bytes 0 to 7) is damaged:" + bytes});
    }
    ImageDataCheck data(layout, &out);
    enum { Before, In, After } idat = Before;
    std::vector<uint8_t> block(kBlock);
    uint64_t at = 8;
    bool sawIend = false;
    Counted badCrc{"chunk-crc", "", "chunks whose CRC is wrong"};
    Counted misplaced{"idat-order", "IDAT", "IDAT chunks after another chunk"};
    while (!sawIend) {
        if (at >= input.size) {
            out.push_back({"missing-iend", "", static_cast<int64_t>(at), -1, -1,
                           "the file ends at byte " + std::to_string(at) + " without an IEND chunk"});
            break;
        }
        if (input.ReadAt(at, head, 8) < 8) {
            out.push_back({"truncated", "", static_cast<int64_t>(at), -1, -1,
                           "the file ends inside a chunk header at byte " + std::to_string(at)});
            break;
        }
        const uint32_t length = Be32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (length > kMaxChunkLength) {
            AddChunk(&out, "chunk-length", type, at, "its length " + std::to_string(length) + " is over 2^31 - 1");
            break;
        }
        const bool isIdat = type == "IDAT";
        if (isIdat && idat == After && misplaced.Named())
            AddChunk(&out, "idat-order", type, at, "image data after another chunk; the image data ended before it");
        if (isIdat && idat == Before) idat = In;
        if (!isIdat && idat == In) idat = After;
        const uint64_t dataEnd = at + 8 + length, end = dataEnd + 4;
        // The CRC covers the type and the data; the data of the first IDAT run goes
        // to the image data check on the way.
        uLong crc = crc32(0, head + 4, 4);
        uint64_t pos = at + 8;
        while (pos < dataEnd) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, dataEnd - pos));
            const size_t got = input.ReadAt(pos, block.data(), want);
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
            if (isIdat && idat == In) data.Feed(block.data(), got);
            pos += got;
            if (got < want) break;
        }
        uint8_t stored[4];
        if (pos < dataEnd || input.ReadAt(dataEnd, stored, 4) < 4) {
            AddChunk(&out, "truncated", type, at,
                     "the file ends inside it at byte " + std::to_string(input.size) + " (it needs " +
                         std::to_string(end) + ")");
            break;
        }
        if (Be32(stored) != crc && badCrc.Named())
            AddChunk(&out, "chunk-crc", type, at,
                     "its CRC is " + Hex32(Be32(stored)) + ", its bytes give " + Hex32(static_cast<uint32_t>(crc)));
        if (type == "IEND") {
            sawIend = true;
            if (end < input.size)
                out.push_back({"after-iend", "IEND", static_cast<int64_t>(end), -1, -1,
                               std::to_string(input.size - end) + " bytes after IEND, from byte " +
                                   std::to_string(end)});
        }
        at = end;
    }
    badCrc.TellCounted(&out);
    misplaced.TellCounted(&out);
    data.Finish();
    return out;
}
