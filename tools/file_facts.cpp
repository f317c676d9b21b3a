#include "tools/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/system_text.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kColorGrey = 0, kColorTruecolour = 2;
constexpr uint8_t kInterlaceAdam7 = 1;
constexpr uint8_t kSixteenBits = 16;
// gAMA values whose rounded tenth-thousandths select one of the forty gamma tables.
constexpr uint32_t kGammaLowest = 5000, kGammaHighest = 404999;
constexpr uint8_t kColorAlphaBit = 4, kColorPaletteBit = 1;
// The interface's positions are 32-bit: no byte of PNG data may lie at 2^32 or later.
constexpr uint64_t kPositionSpace = uint64_t{1} << 32;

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

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

const char* ForeignKind(const uint8_t* head, size_t n) {
    for (const Foreign& f : kForeign) {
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

// The chunk headers after the signature, up to IEND, as the filter's walk sees them
// up to the first IDAT; nothing but the headers and the gAMA value is read.
void WalkChunks(const InputBytes& in, FileFacts* f) {
    const uint64_t size = in.size;
    bool afterData = false;
    uint64_t at = 8;
    for (;;) {
        uint8_t head[8];
        if (in.ReadAt(at, head, 8) < 8) {
            f->truncated = true;
            f->truncatedWhere = at == size ? "before IEND at byte " + std::to_string(at)
                                           : "inside a chunk header at byte " + std::to_string(at);
            return;
        }
        const uint32_t length = Be32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        const uint64_t next = at + 12 + uint64_t{length};
        if (next > size) {
            f->truncated = true;
            f->truncatedWhere = "inside chunk " + type + " at byte " + std::to_string(size) + " (the chunk needs " +
                                std::to_string(next) + ")";
            return;
        }
        if (next > kPositionSpace) {
            Problem(f, InputProblem::TooLarge,
                    "the file is larger than the interface's 32-bit positions can address: its chunk " + type +
                        " at byte " + std::to_string(at) + " reaches byte " + std::to_string(next) +
                        ", past 4 GiB");
            return;
        }
        if (type == "IEND") return;
        if (type == "IDAT") afterData = true;
        if (afterData && (type == "tEXt" || type == "zTXt" || type == "iTXt")) f->textAfterData = true;
        if (!afterData && type == "tRNS" && (f->colorType == kColorGrey || f->colorType == kColorTruecolour))
            f->keyBeforeData = true;
        if (!afterData && type == "gAMA") {
            uint8_t v[4] = {};
            in.ReadAt(at + 8, v, 4);
            const uint32_t gamma = Be32(v);
            f->gammaActive = gamma >= kGammaLowest && gamma <= kGammaHighest;
        }
        at = next;
    }
}

void ReadHeader(const InputBytes& in, FileFacts* f) {
    uint8_t head[33] = {};
    const size_t n = in.ReadAt(0, head, sizeof head);
    f->pngSignature = n >= 8 && std::memcmp(head, kPngSignature, 8) == 0;
    if (!f->pngSignature) {
        // A shorter file that begins like a PNG file is one cut off.
        if (n < 8 && std::memcmp(head, kPngSignature, n) == 0) {
            f->pngSignature = true;
            f->truncated = true;
            f->truncatedWhere = "inside the signature at byte " + std::to_string(n);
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
        f->bitDepth = head[24];
        f->colorType = head[25];
        f->interlace = head[28];
    }
    if (!f->pngSignature && !f->haveIhdr) return;
    WalkChunks(in, f);
    if (f->problem != InputProblem::None) return;
    ImageLayout layout;
    if (f->haveIhdr) {
        layout.width = Be32(head + 16);
        layout.height = Be32(head + 20);
        layout.bitDepth = f->bitDepth;
        layout.colorType = f->colorType;
        layout.interlace = f->interlace;
    }
    f->damage = ScanDamage(in, f->haveIhdr ? &layout : nullptr);
}

}  // namespace

std::vector<const char*> FileFacts::Rules() const {
    std::vector<const char*> rules;
    if (!haveIhdr) return rules;
    const bool gammaMaps = interlace == kInterlaceAdam7 && gammaActive && !(colorType & kColorPaletteBit);
    if (interlace == kInterlaceAdam7 && gammaActive) rules.push_back("gamma-interlaced-only");
    if (gammaMaps && (colorType & kColorAlphaBit)) rules.push_back("gamma-applies-to-alpha");
    if (gammaMaps && bitDepth == kSixteenBits) rules.push_back("gamma-maps-16-bit-bytes-apart");
    if (bitDepth == kSixteenBits && keyBeforeData) rules.push_back("16-bit-key-not-applied");
    if (textAfterData) rules.push_back("late-text-not-reported");
    return rules;
}

FileFacts ReadFileFacts(InputBytes* input, uint64_t stdinLimit) {
    FileFacts f;
    if (input->fromStdin) {
        std::string error;
        if (!ReadStdin(stdinLimit, &input->bytes, &error)) {
            Problem(&f, InputProblem::Unreadable, error);
            return f;
        }
        input->size = input->bytes.size();
    } else {
        const std::string& path = input->path;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            Problem(&f, InputProblem::CannotOpen, "cannot open: " + SystemErrorText(errno));
            return f;
        }
        if (S_ISDIR(st.st_mode)) {
            Problem(&f, InputProblem::Folder, "is a folder, not a file");
            return f;
        }
        if (!S_ISREG(st.st_mode)) {
            Problem(&f, InputProblem::NotRegular, "is not a regular file");
            return f;
        }
        input->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (input->fd < 0) {
            Problem(&f, InputProblem::Unreadable, "cannot read: " + SystemErrorText(errno));
            return f;
        }
        input->size = static_cast<uint64_t>(st.st_size);
    }
    if (input->size == 0)
        Problem(&f, InputProblem::Empty, input->fromStdin ? "standard input is empty" : "the file is empty");
    else
        ReadHeader(*input, &f);
    return f;
}
