/*
 * Walks a PNG's chunks once, from byte 8 on, and turns departures from the format into Damage
 * entries, noting on the way where the image data lie. ScanChunks runs one ChunkWalk; its Chunk
 * steps from header to header and gives each complete chunk to Examine, which judges it by type.
 * What came earlier (image data, a palette, an IHDR) is kept as state, so chunks must be visited
 * in file order. Counted limits repeated findings, and the sums of the rest are added after the
 * walk.
 */
#include "tools/damage_scan.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstring>

#include "png/chunk_types.h"
#include "png/color_type.h"

namespace {

constexpr uint32_t kMaxChunkLength = kChunkLengthBadBit - 1;
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kMaxDimension = 0x7FFFFFFFu;
constexpr uint32_t kPaletteEntryBytes = 3;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr size_t kMaxKeyword = 79;
// Findings of one kind told one by one (wrong CRCs, IDAT chunks out of order, each
// kind of chunk fault); the rest are counted, so that a file of many small damaged
// chunks cannot make a finding of every 12 bytes.
constexpr uint64_t kNamedEach = 8;
// gAMA values whose rounded tenth-thousandths select one of the forty gamma tables.
constexpr uint32_t kGammaLowest = 5000, kGammaHighest = 404999;
// The interface's positions are 32-bit: no byte of PNG data may lie at 2^32 or later.
constexpr uint64_t kPositionSpace = uint64_t{1} << 32;

// Each byte is widened before its shift, since a promoted int would overflow for a first byte of
// 0x80 or more. Example: 00 00 01 2C gives 300.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// The chunks PNG allows once, before the image data, and where they stand to PLTE.
enum class ToPalette : uint8_t { Any, Before, After };
struct ChunkRule {
    uint32_t type;
    ToPalette palette;
    uint32_t length;  // the one length it may have, 0: its own check or any
};
// A rule's index here is also its index in seen_, the counters of how often each type came.
constexpr ChunkRule kRules[] = {
    {kChunkPLTE, ToPalette::Any, 0},
    {kChunkTRNS, ToPalette::After, 0},
    {kChunkGAMA, ToPalette::Before, 4},
    {kChunkPHYS, ToPalette::Any, 9},
    {ChunkTypeOf("cHRM"), ToPalette::Before, 32},
    {ChunkTypeOf("sRGB"), ToPalette::Before, 1},
    {ChunkTypeOf("iCCP"), ToPalette::Before, 0},
    {ChunkTypeOf("sBIT"), ToPalette::Before, 0},
    {ChunkTypeOf("bKGD"), ToPalette::After, 0},
    {ChunkTypeOf("hIST"), ToPalette::After, 0},
};
constexpr size_t kRuleCount = sizeof kRules / sizeof kRules[0];
constexpr uint32_t kChunkTIME = ChunkTypeOf("tIME");  // once, anywhere
constexpr uint32_t kTimeLength = 7;

// A kind of finding that many rows or chunks of a file may have.
struct Counted {
    // Kept as a bare pointer and passed on to Damage, so it must be a string literal or live as
    // long as the findings.
    const char* kind;
    const char* chunk;    // the chunk type of the count's finding, "" for any
    const char* counted;  // what the ones past the named ones are
    uint64_t seen = 0;

    // Whether this finding is one to tell by itself.
    bool Named() { return ++seen <= kNamedEach; }
    // With 11 seen, the first 8 have findings of their own and this adds one that says "and 3
    // more".
    void TellCounted(std::vector<Damage>* out) const {
        if (seen > kNamedEach)
            out->push_back({kind, chunk, -1, -1, -1, "and " + std::to_string(seen - kNamedEach) + " more " + counted});
    }
};

// Good for one walk: the state is never reset. The file's bytes, the layout and the result are
// only referred to, so they must outlive the object.
class ChunkWalk {
public:
    ChunkWalk(std::span<const uint8_t> file, const ImageLayout* ihdr, ChunkScan* out)
        : f_(file), ihdr_(ihdr), s_(*out) {}

    void Run() {
        // A damaged signature does not stop the walk; the chunks are still looked for from byte 8.
        if (f_.size() >= 8 && std::memcmp(f_.data(), kPngSignature, 8) != 0) {
            std::string bytes;
            char b[4];
            for (size_t i = 0; i < 8; ++i) std::snprintf(b, sizeof b, " %02x", f_[i]), bytes += b;
            s_.damage.push_back({"signature", "", 0, -1, -1, "the PNG signature (bytes 0 to 7) is damaged:" + bytes});
        }
        uint64_t at = 8;
        // Each true result moves the position past a whole chunk, header and CRC included, so the
        // loop ends even when the chunks are empty.
        while (Chunk(&at)) {
        }
        // Pushed after the walk, so these sums shift no index already stored in dataAt.
        for (const Counted* c : {&badCrc_, &misplaced_}) c->TellCounted(&s_.damage);
        for (const Counted& c : faults_) c.TellCounted(&s_.damage);
    }

private:
    // One chunk at `*at`; false when the walk ends there.
    bool Chunk(uint64_t* atp) {
        const uint64_t at = *atp, size = f_.size();
        if (at >= size) {
            Truncated("before IEND at byte " + std::to_string(at));
            s_.damage.push_back({"missing-iend", "", static_cast<int64_t>(at), -1, -1,
                                 "the file ends at byte " + std::to_string(at) + " without an IEND chunk"});
            return false;
        }
        // The subtraction cannot wrap, because a position at or past the end has returned above.
        if (size - at < kChunkHeaderSize) {
            Truncated("inside a chunk header at byte " + std::to_string(at));
            s_.damage.push_back({"truncated", "", static_cast<int64_t>(at), -1, -1,
                                 "the file ends inside a chunk header at byte " + std::to_string(at)});
            return false;
        }
        const uint8_t* head = f_.data() + at;
        const uint32_t length = Be32(head), type = Be32(head + 4);
        const std::string name = ChunkTypeText(head + 4);
        // Worked out in 64 bits, so that no 32-bit length can wrap it. Example: an IHDR at byte 8
        // with length 13 has its data at 16 and ends at 33.
        const uint64_t dataAt = at + kChunkHeaderSize, end = dataAt + length + kChunkCrcSize;
        if (end > size) Truncated("inside chunk " + name + " at byte " + std::to_string(size) + " (the chunk needs " +
                                  std::to_string(end) + ")");
        // A chunk that runs past the end of the file is left to the truncation finding, as its
        // stated end is not a byte the file has. An end of exactly 2^32 passes, since the last
        // byte is then at 2^32 - 1.
        if (!s_.truncated && end > kPositionSpace) {
            s_.tooLarge = "the file is larger than the interface's 32-bit positions can address: its chunk " + name +
                          " at byte " + std::to_string(at) + " reaches byte " + std::to_string(end) + ", past 4 GiB";
            return false;
        }
        // The next chunk's place follows from this length, so the walk cannot go on.
        if (length > kMaxChunkLength) {
            Add("chunk-length", name, at, "its length " + std::to_string(length) + " is over 2^31 - 1");
            return false;
        }
        const bool isIdat = type == kChunkIDAT;
        // Named counts as it answers, so it must come last: placed earlier, it would also count
        // chunks without this fault.
        if (isIdat && idat_ == After && misplaced_.Named())
            Add("idat-order", name, at, "image data after another chunk; the image data ended before it");
        if (isIdat && idat_ == Before) {
            idat_ = In;
            // Taken before the palette check below, so a no-palette finding comes after this
            // index.
            s_.dataAt = s_.damage.size();
            if (ihdr_ && ihdr_->colorType == kColorIndexed && !plte_)
                Fault("no-palette", name, at, "a palette image with no PLTE chunk before its image data");
        }
        // Done before Examine, which therefore sees a chunk other than IDAT only in state Before
        // or After.
        if (!isIdat && idat_ == In) idat_ = After;
        // Past this return the data and the CRC lie wholly inside the file, which the reads below
        // rely on. An IDAT cut short gets no entry in imageData.
        if (end > size) {
            Add("truncated", name, at,
                "the file ends inside it at byte " + std::to_string(size) + " (it needs " + std::to_string(end) + ")");
            return false;
        }
        const uint8_t* data = head + kChunkHeaderSize;
        // Only the first unbroken run of IDAT chunks counts as image data; one that comes in state
        // After is left out.
        if (isIdat && idat_ == In) s_.imageData.push_back({dataAt, length});
        // The CRC covers the type and the data but not the length field, hence the start at head +
        // 4 and the 4 extra bytes.
        const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, head + 4, 4 + size_t{length}));
        if (Be32(data + length) != crc && badCrc_.Named())
            Add("chunk-crc", name, at, "its CRC is " + Hex32(Be32(data + length)) + ", its bytes give " + Hex32(crc));
        // A wrong CRC does not keep the chunk from being examined; its content is judged as it
        // stands.
        Examine(type, name, at, data, length);
        // Raised only after Examine, which knows the first chunk by a count of 0.
        ++chunks_;
        if (type == kChunkIEND) {
            if (end < size)
                s_.damage.push_back({"after-iend", "IEND", static_cast<int64_t>(end), -1, -1,
                                     std::to_string(size - end) + " bytes after IEND, from byte " +
                                         std::to_string(end)});
            return false;
        }
        *atp = end;
        return true;
    }

    // What the chunk's type asks of its place, count, length and content.
    void Examine(uint32_t type, const std::string& name, uint64_t at, const uint8_t* data, uint32_t length) {
        const bool beforeData = idat_ == Before;
        if (type == kChunkIHDR) {
            // Only an IHDR that comes first has its fields checked. In the order tEXt, IHDR, IHDR,
            // the first IHDR is an order fault and the second a duplicate.
            if (chunks_ == 0)
                Header(name, at, data, length);
            else if (ihdrSeen_)
                Fault("chunk-duplicate", name, at, "a second IHDR chunk; PNG allows one");
            else
                Fault("chunk-order", name, at, "IHDR after another chunk; PNG puts it first");
            ihdrSeen_ = true;
            return;
        }
        if (chunks_ == 0) Fault("chunk-order", name, at, "the first chunk is not IHDR");
        // Without a layout this is 0, which is also greyscale, so checks that depend on grey must
        // test ihdr_ as well.
        const uint8_t colorType = ihdr_ ? ihdr_->colorType : 0;
        if (type == kChunkTEXT || type == kChunkZTXT || type == kChunkITXT) {
            if (!beforeData) s_.textAfterData = true;
            Keyword(name, at, data, length);
        }
        if (type == kChunkTIME) {
            // Equality with 2 tells a repeated chunk once: a third or fourth copy adds no further
            // finding.
            if (++timeSeen_ == 2) Fault("chunk-duplicate", name, at, "a second tIME chunk; PNG allows one");
            if (length != kTimeLength) Size(name, at, length, "7");
            return;
        }
        size_t rule = 0;
        while (rule < kRuleCount && kRules[rule].type != type) ++rule;
        // Types without a rule, such as IDAT, IEND, the text chunks and unknown ones, end here.
        if (rule == kRuleCount) return;
        const ChunkRule& r = kRules[rule];
        if (++seen_[rule] == 2) Fault("chunk-duplicate", name, at, "a second " + name + " chunk; PNG allows one");
        // This test and the next are independent: a gAMA after both PLTE and the image data gets
        // two findings.
        if (!beforeData) Fault("chunk-order", name, at, name + " after the image data; PNG puts it before");
        if (r.palette == ToPalette::Before && plte_)
            Fault("chunk-order", name, at, name + " after PLTE; PNG puts it before");
        // Told for palette images only, because the other colour types can do without a PLTE.
        if (r.palette == ToPalette::After && !plte_ && colorType == kColorIndexed)
            Fault("chunk-order", name, at, name + " before PLTE; PNG puts it after");
        if (r.length != 0 && length != r.length) Size(name, at, length, std::to_string(r.length));
        // Sets plte_, so it runs after the order tests above, which ask about earlier chunks.
        if (type == kChunkPLTE) Palette(name, at, length, colorType);
        if (type == kChunkTRNS) Transparency(name, at, length, colorType);
        if (type == kChunkGAMA && beforeData) {
            // Read as the filter reads it: the four bytes after the header.
            uint8_t v[4] = {};
            // The chunk's own length is not consulted: a gAMA of length 2 takes its last two bytes
            // from its CRC.
            const uint64_t from = at + kChunkHeaderSize;
            for (size_t i = 0; i < 4 && from + i < f_.size(); ++i) v[i] = f_[from + i];
            const uint32_t gamma = Be32(v);
            // Assigned anew by each gAMA, so the last one before the image data decides. Example:
            // 45455 gives true, and a later 0 turns it false again.
            s_.gammaActive = gamma >= kGammaLowest && gamma <= kGammaHighest;
        }
    }

    void Header(const std::string& name, uint64_t at, const uint8_t* d, uint32_t length) {
        // The fields are read only at the full length, since d[12] needs all 13 bytes. A wrong
        // length is a chunk-size finding and leaves ihdrFault empty.
        if (length != kIhdrLength) {
            Size(name, at, length, "13");
            return;
        }
        const uint32_t w = Be32(d), h = Be32(d + 4);
        const uint8_t depth = d[8], colorType = d[9];
        auto bad = [&](const std::string& what) { IhdrFault(name, at, "invalid IHDR " + what); };
        if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension)
            bad("image dimensions (" + std::to_string(w) + " x " + std::to_string(h) + ")");
        const bool depthKnown = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        // The valid colour types are 0, 2, 3, 4 and 6.
        const bool typeKnown = colorType <= kColorTruecolourAlpha && colorType != 1 && colorType != 5;
        if (!depthKnown) bad("sample depth (" + std::to_string(depth) + ")");
        if (!typeKnown) bad("colour type (" + std::to_string(colorType) + ")");
        // The pair is tested only when each value is valid alone, so a depth of 3 is not told
        // twice. Example: depth 4 with colour type 2 fails here.
        if (depthKnown && typeKnown && !DepthAllowed(colorType, depth))
            bad("sample depth (" + std::to_string(depth) + ") for colour type " + std::to_string(colorType));
        if (d[10] != 0) bad("compression method (" + std::to_string(d[10]) + ")");
        if (d[11] != 0) bad("filter method (" + std::to_string(d[11]) + ")");
        if (d[12] > 1) bad("interlace method (" + std::to_string(d[12]) + ")");
    }

    void Palette(const std::string& name, uint64_t at, uint32_t length, uint8_t colorType) {
        // Set even when the size is wrong, so that later chunks are not also reported as lacking a
        // palette.
        plte_ = true;
        // Rounds down, so 10 bytes make 3 entries; the remainder is caught by the size test below.
        paletteEntries_ = length / kPaletteEntryBytes;
        if (ihdr_ && !HasColourSamples(colorType) && colorType != kColorIndexed)
            Fault("chunk-not-allowed", name, at, "a PLTE chunk in a greyscale image");
        if (length == 0 || length % kPaletteEntryBytes != 0 || paletteEntries_ > kMaxPaletteEntries) {
            Size(name, at, length, "a multiple of 3 from 3 to 768");
        } else if (ihdr_ && colorType == kColorIndexed && ihdr_->bitDepth < 8 &&
                   paletteEntries_ > (1u << ihdr_->bitDepth)) {
            // A 4-bit image can index 16 entries, so a PLTE of 51 bytes, 17 entries, is told here.
            Fault("chunk-size", name, at,
                  std::to_string(paletteEntries_) + " entries, more than a " + std::to_string(ihdr_->bitDepth) +
                      "-bit image can index");
        }
    }

    void Transparency(const std::string& name, uint64_t at, uint32_t length, uint8_t colorType) {
        // The meaning and size of a tRNS depend on the colour type, so without a layout there is
        // nothing to judge.
        if (!ihdr_) return;
        if (colorType == kColorGrey || colorType == kColorTruecolour) {
            if (idat_ == Before) s_.keyBeforeData = true;
            // One 16-bit sample for grey, three for truecolour.
            const uint32_t want = colorType == kColorGrey ? 2 : 6;
            if (length != want) Size(name, at, length, std::to_string(want));
        } else if (colorType == kColorIndexed) {
            // A palette tRNS may be shorter than the palette but not longer: with 5 entries,
            // lengths 1 to 5 pass. Before any PLTE the bound is the largest palette.
            const uint32_t most = plte_ ? paletteEntries_ : kMaxPaletteEntries;
            if (length == 0 || length > most)
                Size(name, at, length, "from 1 to " + std::to_string(most) + ", the palette's entries");
        } else if (HasAlpha(colorType)) {
            Fault("chunk-not-allowed", name, at, "a tRNS chunk in an image with an alpha channel");
        }
    }

    // A text chunk's keyword: 1 to 79 Latin-1 printable characters, ended by a NUL,
    // with no space at either end and none doubled.
    void Keyword(const std::string& name, uint64_t at, const uint8_t* data, uint32_t length) {
        // The search stays inside the chunk; an empty chunk finds no NUL and is told as having
        // none to end it.
        const void* nul = std::memchr(data, 0, length);
        const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : length;
        const std::string shown = "\"" + EscapedBytes(data, std::min(n, kMaxKeyword + 1)) + "\"";
        std::string why;
        if (!nul) why = "its keyword has no NUL byte to end it";
        else if (n == 0) why = "its keyword is empty";
        else if (n > kMaxKeyword) why = "its keyword is longer than 79 bytes";
        // Runs only when the length was in order and stops at the first bad character, so a
        // keyword gets at most one finding.
        for (size_t i = 0; why.empty() && i < n; ++i) {
            const uint8_t c = data[i];
            // Bytes 127 to 160 are refused, which takes in the no-break space at 160; 161 to 255
            // pass.
            if ((c < 32 || c > 126) && c < 161) {
                char b[8];
                std::snprintf(b, sizeof b, "0x%02x", c);
                why = std::string("its keyword ") + shown + " holds byte " + b + ", not a printable Latin-1 character";
            } else if (c == ' ' && (i == 0 || i + 1 == n || data[i + 1] == ' ')) {
                why = "its keyword " + shown + " has a space at an end or two together";
            }
        }
        if (!why.empty()) Fault("keyword", name, at, why);
    }

    void Size(const std::string& name, uint64_t at, uint32_t length, const std::string& want) {
        Fault("chunk-size", name, at, "its length is " + std::to_string(length) + ", not " + want);
    }

    // The result keeps the first fault only, while each one is still offered as a finding.
    void IhdrFault(const std::string& name, uint64_t at, const std::string& text) {
        if (s_.ihdrFault.empty()) s_.ihdrFault = text;
        Fault("ihdr", name, at, text);
    }

    // Counters are made on first use and shared by all chunk types: keyword faults in tEXt and
    // iTXt draw on the same limit of 8. Kinds are compared by text, as equal literals need not
    // share an address.
    void Fault(const char* kind, const std::string& name, uint64_t at, std::string text) {
        Counted* c = nullptr;
        for (Counted& k : faults_)
            if (std::strcmp(k.kind, kind) == 0) c = &k;
        if (!c) c = &faults_.emplace_back(Counted{kind, "", "chunks with such a fault"});
        if (c->Named()) Add(kind, name, at, std::move(text));
    }

    // Applies no limit itself; callers whose finding can repeat ask Named first.
    void Add(const char* kind, const std::string& name, uint64_t at, std::string text) {
        s_.damage.push_back({kind, name, static_cast<int64_t>(at), -1, -1,
                             "chunk " + name + " at byte " + std::to_string(at) + ": " + std::move(text)});
    }

    void Truncated(std::string where) {
        if (s_.truncated) return;
        s_.truncated = true;
        s_.truncatedWhere = std::move(where);
    }

    std::span<const uint8_t> f_;
    const ImageLayout* ihdr_;
    ChunkScan& s_;
    // Moves forward only: In at the first IDAT, After at the next chunk of another type.
    enum { Before, In, After } idat_ = Before;
    uint64_t chunks_ = 0;
    bool ihdrSeen_ = false;
    bool plte_ = false;
    // Whole entries of the latest PLTE; Transparency uses it as the upper bound for a palette
    // image.
    uint32_t paletteEntries_ = 0;
    uint32_t seen_[kRuleCount] = {};
    uint32_t timeSeen_ = 0;
    // Names no chunk type, because a wrong CRC can occur in any chunk.
    Counted badCrc_{"chunk-crc", "", "chunks whose CRC is wrong"};
    Counted misplaced_{"idat-order", "IDAT", "IDAT chunks after another chunk"};
    std::vector<Counted> faults_;
};

}  // namespace

// Escaping the backslash keeps a literal \x41 in the input apart from an escaped byte. Example:
// the bytes a, double quote and 0x0A become a\"\x0A.
std::string EscapedBytes(const uint8_t* bytes, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\\' || c == '"') {
            s.push_back('\\');
            s.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            s.push_back(static_cast<char>(c));
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    return s;
}

std::string ChunkTypeText(const uint8_t* type) { return EscapedBytes(type, 4); }

ChunkScan ScanChunks(std::span<const uint8_t> file, const ImageLayout* ihdr) {
    ChunkScan s;
    ChunkWalk(file, ihdr, &s).Run();
    return s;
}
