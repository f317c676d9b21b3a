/*
 * Decides from an input's first bytes whether it is a PNG file, and gathers what can be told about
 * it without the filter. ReadFileFacts loads the bytes, then ReadHeader works in a fixed order:
 * signature, other image formats, IHDR, and last the chunk walk, which is handed the IHDR fields.
 * Rules reads only the stored results, so it is of use once ReadFileFacts has returned.
 */
#include "tools/file_facts.h"

#include <cstring>

#include "png/color_type.h"

namespace {

constexpr uint8_t kInterlaceAdam7 = 1;

struct Foreign {
    const char* name;
    size_t offset;
    const char* magic;
    size_t length;
};
const Foreign kForeign[] = {
    {"a JPEG image", 0, "\xFF\xD8\xFF", 3},
    {"a GIF image", 0, "GIF87a", 6},
    {"a GIF image", 0, "GIF89a", 6},
    {"a WebP image", 8, "WEBP", 4},  // after "RIFF" and a size
    {"a BMP image", 0, "BM", 2},
};

// Big-endian, as PNG stores its numbers: 00 00 01 2C gives 300. The bytes are widened before the
// shift because a top byte of 0x80 or more would not fit a signed int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

const char* ForeignKind(const uint8_t* head, size_t n) {
    for (const Foreign& f : kForeign) {
        // The length test comes first, so no compare goes past the n bytes held. A match at offset
        // 8 needs n of at least 12, which covers the RIFF test below too.
        if (f.offset + f.length > n || std::memcmp(head + f.offset, f.magic, f.length) != 0) continue;
        if (f.offset == 8 && std::memcmp(head, "RIFF", 4) != 0) continue;
        return f.name;
    }
    return nullptr;
}

void Problem(FileFacts* f, InputProblem p, std::string text) {
    f->problem = p;
    f->problemText = std::move(text);
}

void ReadHeader(std::span<const uint8_t> file, FileFacts* f) {
    // 8 signature bytes and a 25-byte IHDR chunk: length 4, type 4, data 13, CRC 4. In a shorter
    // file the rest stays zero.
    uint8_t head[33] = {};
    const size_t n = std::min(file.size(), sizeof head);
    std::memcpy(head, file.data(), n);
    f->pngSignature = n >= 8 && std::memcmp(head, kPngSignature, 8) == 0;
    if (!f->pngSignature) {
        // A shorter file that begins like a PNG file is one cut off.
        if (n < 8 && std::memcmp(head, kPngSignature, n) == 0) {
            f->pngSignature = true;
            f->scan.truncated = true;
            f->scan.truncatedWhere = "inside the signature at byte " + std::to_string(n);
            return;
        }
        // Transfers that convert line ends damage the signature and keep its name.
        f->damagedSignature = n >= 4 && std::memcmp(head + 1, "PNG", 3) == 0;
        if (const char* kind = ForeignKind(head, n)) {
            Problem(f, InputProblem::Foreign, std::string("not a PNG file: it looks like ") + kind);
            return;
        }
    }
    // A damaged signature before an IHDR in its place is still a PNG file, read on.
    if (n >= 29 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        f->haveIhdr = true;
        // Byte 28, the interlace method, is the last one needed, hence the 29 above. Bytes 26 and
        // 27 are passed over.
        f->ihdr = {Be32(head + 16), Be32(head + 20), head[24], head[25], head[28]};
    }
    if (!f->pngSignature && !f->haveIhdr) return;
    f->scan = ScanChunks(file, f->haveIhdr ? &f->ihdr : nullptr);
    if (!f->scan.tooLarge.empty()) Problem(f, InputProblem::TooLarge, f->scan.tooLarge);
    f->damage = f->scan.damage;
}

}  // namespace

std::vector<const char*> FileFacts::Rules() const {
    std::vector<const char*> rules;
    if (!haveIhdr) return rules;
    const uint8_t colorType = ihdr.colorType, bitDepth = ihdr.bitDepth;
    const bool interlaced = ihdr.interlace == kInterlaceAdam7, gammaActive = scan.gammaActive;
    // Palette images are left out of the two rules that depend on this. An interlaced 16-bit RGBA
    // file (colour type 6) with active gamma gets all three gamma rules, a palette file (type 3)
    // only the first.
    const bool gammaMaps = interlaced && gammaActive && !(colorType & kColorPaletteBit);
    if (interlaced && gammaActive) rules.push_back("gamma-interlaced-only");
    if (gammaMaps && (colorType & kColorAlphaBit)) rules.push_back("gamma-applies-to-alpha");
    if (gammaMaps && bitDepth == kDepthSixteen) rules.push_back("gamma-maps-16-bit-bytes-apart");
    if (bitDepth == kDepthSixteen && scan.keyBeforeData) rules.push_back("16-bit-key-not-applied");
    if (scan.textAfterData) rules.push_back("late-text-not-reported");
    return rules;
}

FileFacts ReadFileFacts(InputBytes* input, uint64_t stdinLimit, const struct stat* seen) {
    FileFacts f;
    if (!input->Load(stdinLimit, &f.problem, &f.problemText, seen)) return f;
    ReadHeader(input->bytes(), &f);
    return f;
}
