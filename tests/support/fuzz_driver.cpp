/*
 * Runs one fuzz input through the filter as a host would and judges the run. The end of the input
 * is split off as control bytes and the rest is the PNG file. DecodeFile plays open, section, row
 * reads, a possible repeated read and two closes over a memory stream, while Checker holds the
 * host calls against the order and ranges it expects and collects failure texts. The modes build
 * on that: some decode once, others decode twice and compare the rows, the second time with split
 * or failing reads or with a refused allocation. The row budget and the failures met inside host
 * routines are file-level globals, so decodes must run one at a time.
 */
#include "tests/support/fuzz_driver.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "decode/row_geometry.h"
#include "filter/heap.h"
#include "host/option_store.h"
#include "host/whole_inflate.h"

namespace {

// Integer division: 1365 entries of three bytes take 4095 bytes, and the byte left over makes no
// entry.
constexpr uint32_t kMaxPaletteEntries = 4096 / 3;  // a PLTE of up to 4096 bytes
constexpr uint32_t kMaxCharsPerCall = 256;
// A host stops calling once a call ends without progress or its row budget is
// spent; a call delivers a row or ends the rows, so this only bounds a filter that
// never says it is done.
constexpr size_t kMaxReadCalls = 50002;
// Checker adds nothing more to a list that has reached this length, so a rule broken on every row
// does not flood the report. Code that pushes to the list directly is not held to it.
constexpr size_t kMaxFailures = 16;
constexpr uint64_t kWholeInflateBudget = 16ull << 20;  // under the fuzzers' allocation cap

// Failures met inside host routines, drained by the checker after each entry point.
std::vector<std::string> gRoutineFailures;
// Bytes of colour and alpha rows copied into events so far. It starts from 0 for each stream and
// is put back to an earlier value before a re-read.
uint64_t gRowBytesKept = 0;
// The running decode's row budget (DecodeOptions).
uint64_t gMaxRowsKept = 0, gMaxRowBytesKept = 0;

// Looked at after a row has been taken, so the last row may overrun the byte limit: with a limit
// of 100 and rows of 60 bytes, the second row is still kept (120) and then ends the reading.
bool RowBudgetSpent(const RecordingHost* h) { return h->rowCount >= gMaxRowsKept || gRowBytesKept >= gMaxRowBytesKept; }

// The tables of the sets the processor has, by their place in kSets.
const std::array<std::optional<kernels::Table>, std::size(kernels::kSets)>& Tables() {
    // Built on first use and kept for the life of the process, because UseTable is handed a
    // pointer into it. An entry stays empty when the processor lacks the set, so look before
    // dereferencing.
    static const auto tables = [] {
        std::array<std::optional<kernels::Table>, std::size(kernels::kSets)> t;
        for (size_t i = 0; i < t.size(); ++i)
            if (kernels::Supported(kernels::kSets[i])) t[i] = kernels::TableFor(kernels::kSets[i]);
        return t;
    }();
    return tables;
}

// A set that is not in kSets gives the size of kSets, one past the last place; SetOfRun clamps
// that before it indexes.
size_t PlaceOf(kernels::Set set) {
    return size_t(std::find(std::begin(kernels::kSets), std::end(kernels::kSets), set) - std::begin(kernels::kSets));
}

// The kernels of one decode; every other run keeps the library's own.
class KernelScope {
public:
    // Without a chosen set the table in use is left alone, but the strip row count is passed on
    // either way. The optional is dereferenced unchecked because SetOfRun walks back to a place
    // that is filled, down to kSets[0] if need be.
    explicit KernelScope(const KernelChoice& c) {
        if (c.set) kernels::UseTable(&*Tables()[PlaceOf(SetOfRun(c))]);
        UseStripRows(c.stripRows);
    }
    // Puts back null and 0, not the values found at construction, so two scopes must not be
    // nested.
    ~KernelScope() {
        kernels::UseTable(nullptr);
        UseStripRows(0);
    }
    KernelScope(const KernelScope&) = delete;
    KernelScope& operator=(const KernelScope&) = delete;
};

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, which leaves room for the closing zero. The attribute on
// the declaration above has the compiler check the arguments against the format string.
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Checks no bounds: the caller makes sure that four bytes exist from `at` on. Each byte is widened
// before its shift, since a byte promoted to int and shifted by 24 could reach the sign bit.
uint32_t Be32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Scanline routines that copy exactly the bytes the header promises, as a host that
// trusts the header would: a filter buffer shorter than that is an overread ASan sees.
// Rows longer than any block the allocator hands out cannot come from a real buffer.
uint64_t ExpectedRowBytes(const RecordingHost* h) {
    // Widened to 64 bits before the product, which can pass 32 bits, then rounded up to whole
    // bytes: 10 pixels of 1 bit give 17 / 8 = 2 bytes, 10 pixels of 24 bits give 247 / 8 = 30.
    return (uint64_t(h->header.width) * h->header.bitsPerPixel + 7) / 8;
}

// Has no Checker at hand, so it leaves its failures in gRoutineFailures. The row is copied only
// once the header, size and null tests have passed. A refused row is still recorded, with no
// bytes, and still counted, so it uses up the row budget like a good one.
void CheckedPutScanLine(const uint8_t* row, uint64_t u1, uint64_t u2) {
    auto* h = reinterpret_cast<RecordingHost*>(u1);
    Event e;
    e.rtn = Rtn::PutScanLine;
    e.u1 = u1;
    e.u2 = u2;
    uint64_t n = ExpectedRowBytes(h);
    if (!h->haveHeader) {
        gRoutineFailures.push_back("PutScanLine before any BitmapHeader");
    } else if (n > kFuzzMaxAllocation) {
        gRoutineFailures.push_back(Format("PutScanLine of a %llu-byte row: larger than any buffer the filter can hold",
                                          static_cast<unsigned long long>(n)));
    } else if (!row) {
        gRoutineFailures.push_back("PutScanLine with a null row");
    } else {
        e.row.assign(row, row + n);
        gRowBytesKept += n;
    }
    ++h->rowCount;
    h->Record(std::move(e));
}

// The recording host's break routine, and the end of a call once the budget is spent.
uint16_t CheckedPutBreak(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2) {
    auto* h = reinterpret_cast<RecordingHost*>(u1);
    uint16_t answer = 1;  // code 2 always ends the call, or the filter repeats it for ever
    // Counting from 0 with rowsPerCall 3, the first two finished rows answer 0 and the third
    // answers 1, which ends the call. With rowsPerCall 0 only a spent row budget ends it here.
    if (code == kBreakRowDone) {
        ++h->rowsThisCall;
        answer = (h->rowsPerCall != 0 && h->rowsThisCall >= h->rowsPerCall) || RowBudgetSpent(h) ? 1 : 0;
    }
    Event e;
    e.rtn = Rtn::PutBreak;
    e.a[0] = code;
    e.a[1] = zero;
    e.u1 = u1;
    e.u2 = u2;
    e.answer = answer;
    h->Record(std::move(e));
    return answer;
}

void CheckedPutAlphaScanLine(const uint8_t* row, const uint8_t* alpha, uint32_t format, uint64_t u1, uint64_t u2) {
    auto* h = reinterpret_cast<RecordingHost*>(u1);
    Event e;
    e.rtn = Rtn::PutAlphaScanLine;
    e.a[0] = format;
    e.u1 = u1;
    e.u2 = u2;
    uint64_t n = ExpectedRowBytes(h);
    // Alpha is taken as one byte per pixel whatever the colour depth. The two rows are separate
    // buffers, so each is held against the allocation cap alone, but both count towards the byte
    // budget.
    uint64_t na = h->header.width;
    if (!h->haveHeader) {
        gRoutineFailures.push_back("PutAlphaScanLine before any BitmapHeader");
    } else if (n > kFuzzMaxAllocation || na > kFuzzMaxAllocation) {
        gRoutineFailures.push_back(Format(
            "PutAlphaScanLine of a %llu-byte row: larger than any buffer the filter can hold",
            static_cast<unsigned long long>(n)));
    } else if (!row || !alpha) {
        gRoutineFailures.push_back("PutAlphaScanLine with a null row");
    } else {
        e.row.assign(row, row + n);
        e.alpha.assign(alpha, alpha + na);
        gRowBytesKept += n + na;
    }
    ++h->rowCount;
    h->Record(std::move(e));
}

// What the file itself states, read apart from the filter so that the filter's header can be
// compared with it. When `valid` is false the numbers stay zero and CheckHeader skips the size
// comparison.
struct Ihdr {
    bool valid = false;
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0, interlace = 0;
};

// The PNG signature (8), the chunk's length and type (8) and the IHDR data (13): 29 bytes.
constexpr size_t kIhdrDataEnd = 8 + 8 + 13;  // the CRC after it is never read

// The size is tested first because the other two tests read up to byte 15. The signature in bytes
// 0 to 7 is not compared here.
bool HasIhdrHeader(const std::vector<uint8_t>& f) {
    return f.size() >= 16 && Be32At(f, 8) == 13 && std::memcmp(&f[12], "IHDR", 4) == 0;
}

// A file that ends inside the IHDR data is read as if the missing bytes were zero,
// as the open reads it: a short read there is the end of the data.
Ihdr ParseIhdr(const std::vector<uint8_t>& f) {
    Ihdr h;
    if (!HasIhdrHeader(f)) return h;
    // The file is laid over 29 zero bytes. A file of 20 bytes thus gives its width from bytes 16
    // to 19, and zero for the height, bit depth, colour type and interlace.
    std::vector<uint8_t> d(kIhdrDataEnd, 0);
    std::copy(f.begin(), f.begin() + std::min(f.size(), kIhdrDataEnd), d.begin());
    h.valid = true;
    h.width = Be32At(d, 16);
    h.height = Be32At(d, 20);
    h.bitDepth = d[24];
    h.colorType = d[25];
    h.interlace = d[28];
    return h;
}

bool IsScanLine(const Event& e) { return e.rtn == Rtn::PutScanLine || e.rtn == Rtn::PutAlphaScanLine; }

// Checks every host call against the ranges the interface promises, in call order.
class Checker {
public:
    // One Checker follows one stream from open to the second close, and its palette, tag and
    // embedded data state carries over from event to event. The host and the failure list are
    // borrowed and must outlive it.
    Checker(const Ihdr& ihdr, uint32_t fileFlags, const RecordingHost* host, std::vector<std::string>* failures)
        : ihdr_(ihdr), host_(host), failures_(failures) {
        // Properties mode wins when both flags are set: raw mode is then off, and embedded data
        // counts as a failure.
        propertiesMode_ = (fileFlags & kFileFlagXmpProperties) != 0;
        rawMode_ = !propertiesMode_ && (fileFlags & kFileFlagXmpRawData) != 0;
    }

    void Fail(std::string m) {
        if (failures_->size() < kMaxFailures) failures_->push_back(std::move(m));
    }
    // Called first in each check, so that failures left by the host routines are reported under
    // the entry point that caused them. The global list is emptied even when Fail drops texts over
    // its limit, or they would be blamed on the next call.
    void DrainRoutineFailures(const char* where) {
        for (auto& m : gRoutineFailures) Fail(std::string(where) + ": " + m);
        gRoutineFailures.clear();
    }

    void Open(const std::vector<Event>& ev) {
        DrainRoutineFailures("open");
        if (!ev.empty()) Fail(Format("open called host routine %s; it calls none", RtnName(ev[0].rtn)));
    }

    void Section(const std::vector<Event>& ev, uint16_t status, bool breakExpected) {
        DrainRoutineFailures("section");
        // The closing break is held against the host option only when the section succeeded; a
        // failed section may end with or without it.
        bool closingBreak = !ev.empty() && ev.back().rtn == Rtn::PutBreak;
        if (status == kStatusOk && closingBreak != breakExpected)
            Fail(breakExpected ? "section ended without the break its host option asks for"
                               : "section ended with a break its host option did not ask for");
        if (ev.empty() || ev[0].rtn != Rtn::SectionStart || ev[0].a[0] != 0x8000)
            Fail("section does not begin with SectionStart(0x8000)");
        int headers = 0;
        for (size_t i = 0; i < ev.size(); ++i) {
            const Event& e = ev[i];
            CheckUserWords(e, "section");
            switch (e.rtn) {
                case Rtn::SectionStart:
                    if (i != 0) Fail("SectionStart after the first call of the section");
                    break;
                case Rtn::PutBitmapHeader:
                    ++headers;
                    CheckHeader(e.header);
                    break;
                case Rtn::PutBreak:
                    if (e.a[0] != kBreakNoMoreRows || i + 1 != ev.size())
                        Fail(Format("section: PutBreak(%u) other than a closing break code 2", e.a[0]));
                    break;
                case Rtn::PutScanLine:
                case Rtn::PutAlphaScanLine:
                    Fail("section delivered a scanline");
                    break;
                default:
                    CheckDescription(e);
            }
        }
        // These last checks hold whatever the status was: a failed section too must have sent
        // exactly one header and closed every palette, tag and embedded item it began.
        if (headers != 1) Fail(Format("section sent BitmapHeader %d times, not once", headers));
        if (inPalette_ || inTransparency_) Fail("section ended inside a palette");
        if (!tags_.empty()) Fail(Format("section ended with %zu tagged elements open", tags_.size()));
        if (embeddedStep_ != 0) Fail("section ended inside embedded data");
    }

    // `rowsSoFar` belongs to the caller and runs on from call to call, so the rows of the whole
    // stream, not those of one call, are held against the image height.
    void Read(const std::vector<Event>& ev, size_t call, uint64_t* rowsSoFar) {
        std::string where = Format("read call %zu", call);
        DrainRoutineFailures(where.c_str());
        for (size_t i = 0; i < ev.size(); ++i) {
            const Event& e = ev[i];
            CheckUserWords(e, where.c_str());
            switch (e.rtn) {
                case Rtn::PutScanLine:
                case Rtn::PutAlphaScanLine:
                    CheckScanLine(e, where);
                    if (++*rowsSoFar > ihdr_.height)
                        Fail(Format("%s: row %llu delivered, image height %u", where.c_str(),
                                    static_cast<unsigned long long>(*rowsSoFar), ihdr_.height));
                    // Rows and breaks are checked from both sides: a row needs a PutBreak(8) right
                    // after it, and the break case below needs a row right before it. Two rows
                    // followed by a single break fail at the first row.
                    if (i + 1 >= ev.size() || ev[i + 1].rtn != Rtn::PutBreak || ev[i + 1].a[0] != kBreakRowDone)
                        Fail(where + ": a scanline not followed by PutBreak(8)");
                    break;
                case Rtn::PutBreak:
                    if (e.a[1] != 0) Fail(where + ": PutBreak second argument not 0");
                    if (e.a[0] == kBreakRowDone) {
                        if (i == 0 || !IsScanLine(ev[i - 1])) Fail(where + ": PutBreak(8) without a scanline");
                    } else if (e.a[0] == kBreakNoMoreRows) {
                        if (i + 1 != ev.size()) Fail(where + ": host calls after PutBreak(2) in the same call");
                    } else {
                        Fail(Format("%s: PutBreak code %u, only 8 or 2 exist", where.c_str(), e.a[0]));
                    }
                    break;
                case Rtn::BailOut:
                    // A BailOut with code 9 is no failure in itself. DecodeFile notes it in
                    // bailedOut, which later tells reported row losses from silent ones.
                    if (e.a[0] != 9) Fail(Format("%s: BailOut code %u", where.c_str(), e.a[0]));
                    break;
                default:
                    Fail(Format("%s: %s called while reading rows", where.c_str(), RtnName(e.rtn)));
            }
        }
    }

    // Expects a list that holds only what closing added, so DecodeFile empties it after each
    // earlier step. It runs after both closes and holds them to the same rule.
    void Close(const std::vector<Event>& ev) {
        DrainRoutineFailures("close");
        if (!ev.empty()) Fail(Format("close called host routine %s", RtnName(ev[0].rtn)));
    }

private:
    // The filter has to hand both user words back unchanged. The checked routines above depend on
    // the first one, which they turn back into their RecordingHost pointer.
    void CheckUserWords(const Event& e, const char* where) {
        if (e.u1 != reinterpret_cast<uint64_t>(host_) || e.u2 != RecordingHost::kUser2)
            Fail(Format("%s: %s with wrong user words", where, RtnName(e.rtn)));
    }

    void CheckHeader(const BitmapHeader& h) {
        if (h.headerSize != 52) Fail(Format("BitmapHeader size %u", h.headerSize));
        // The file's width must stand in both width fields. Without a valid IHDR there is nothing
        // to compare with, and only the fixed values and permitted sets below are checked.
        if (ihdr_.valid && (h.width != ihdr_.width || h.width2 != ihdr_.width || h.height != ihdr_.height))
            Fail(Format("BitmapHeader %ux%u (width2 %u) for an IHDR of %ux%u", h.width, h.height, h.width2,
                        ihdr_.width, ihdr_.height));
        if (h.bitsPerPixel != 1 && h.bitsPerPixel != 4 && h.bitsPerPixel != 8 && h.bitsPerPixel != 24)
            Fail(Format("BitmapHeader bitsPerPixel %u", h.bitsPerPixel));
        if (h.imageKind != 2 && h.imageKind != 4 && h.imageKind != 8 && h.imageKind != 16)
            Fail(Format("BitmapHeader imageKind %u", h.imageKind));
        if (h.fixedOne1 != 1 || h.fixedOne2 != 1 || h.reserved != 0) Fail("BitmapHeader fixed fields wrong");
    }

    void CheckScanLine(const Event& e, const std::string& where) {
        // Colour types 4 (grey with alpha) and 6 (RGB with alpha) are the PNG types that carry an
        // alpha channel. They must come through PutAlphaScanLine, the others through PutScanLine.
        bool alphaType = ihdr_.colorType == 4 || ihdr_.colorType == 6;
        if (e.rtn == Rtn::PutScanLine && alphaType)
            Fail(Format("%s: PutScanLine for colour type %u", where.c_str(), ihdr_.colorType));
        if (e.rtn == Rtn::PutAlphaScanLine) {
            // Format 32 goes with colour type 4 and format 1 with type 6. The format is looked at
            // only for an alpha type, so a row of a wrong type is reported once, not twice.
            uint32_t want = ihdr_.colorType == 4 ? 32 : 1;
            if (!alphaType) Fail(Format("%s: PutAlphaScanLine for colour type %u", where.c_str(), ihdr_.colorType));
            else if (e.a[0] != want) Fail(Format("%s: alpha format %u for colour type %u", where.c_str(), e.a[0],
                                                 ihdr_.colorType));
        }
    }

    // Everything of the section other than its frame: palettes, tags, text, XMP.
    void CheckDescription(const Event& e) {
        const uint32_t* a = e.a;
        switch (e.rtn) {
            case Rtn::PutCode:
                if (a[0] != 257) Fail(Format("PutCode(%u)", a[0]));
                break;
            case Rtn::SectionKind:
                if (a[0] != 4 || a[1] != 0 || a[2] != 0) Fail("SectionKind arguments not (4, 0, 0)");
                break;
            case Rtn::BailOut:
                if (a[0] != 9) Fail(Format("BailOut code %u", a[0]));
                break;
            case Rtn::BeginPalette:
                // The two kinds of palette share this guard: neither may begin while either is
                // open. The flags are set even after a failure, so that the entries which follow
                // are not reported as well.
                if (inPalette_ || inTransparency_) Fail("BeginPalette inside a palette");
                if (ihdr_.colorType != 3) Fail(Format("palette reported for colour type %u", ihdr_.colorType));
                inPalette_ = true;
                paletteEntries_ = 0;
                break;
            case Rtn::PutPaletteEntry:
                if (!inPalette_) Fail("PutPaletteEntry outside a palette");
                if (a[0] > 255 || a[1] > 255 || a[2] > 255)
                    Fail(Format("palette entry (%u, %u, %u) beyond 255", a[0], a[1], a[2]));
                if (++paletteEntries_ > kMaxPaletteEntries)
                    Fail(Format("palette entry %u: more than %u", paletteEntries_, kMaxPaletteEntries));
                break;
            case Rtn::EndPalette:
                if (!inPalette_) Fail("EndPalette without BeginPalette");
                inPalette_ = false;
                // Kept after the palette closes, because the transparency palette is measured
                // against it.
                paletteCount_ = paletteEntries_;
                break;
            case Rtn::BeginTransparencyPalette:
                if (inPalette_ || inTransparency_) Fail("BeginTransparencyPalette inside a palette");
                if (ihdr_.colorType != 3)
                    Fail(Format("transparency palette for colour type %u", ihdr_.colorType));
                inTransparency_ = true;
                transparencyEntries_ = 0;
                break;
            case Rtn::PutTransparencyEntry:
                if (!inTransparency_) Fail("PutTransparencyEntry outside a transparency palette");
                // One transparency value is expected three times over, as equal components, and
                // within a byte.
                if (a[0] != a[1] || a[1] != a[2] || a[0] > 255)
                    Fail(Format("transparency entry (%u, %u, %u)", a[0], a[1], a[2]));
                ++transparencyEntries_;
                break;
            case Rtn::EndTransparencyPalette:
                if (!inTransparency_) Fail("EndTransparencyPalette without its begin");
                inTransparency_ = false;
                // Every palette entry needs its transparency entry: a palette of 5 with 3
                // transparency entries fails. With no palette before it the count to match is 0.
                if (transparencyEntries_ != paletteCount_)
                    Fail(Format("%u transparency entries for a palette of %u", transparencyEntries_, paletteCount_));
                break;
            case Rtn::BeginTag:
                if (a[0] == kTagXmpProperties && !propertiesMode_) Fail("XMP properties outside properties mode");
                // Tags nest, so they are kept as a stack with the id each was opened with, and an
                // EndTag has to match the innermost one.
                tags_.push_back({a[0], a[1]});
                break;
            case Rtn::EndTag:
                if (tags_.empty()) {
                    Fail(Format("EndTag(0x%08X) with no element open", a[0]));
                } else {
                    // Copied out before pop_back destroys the element. A keyword closes with
                    // kKeywordCloseId whatever id it was opened with; other tags must repeat their
                    // own id.
                    auto [tag, id] = tags_.back();
                    tags_.pop_back();
                    uint32_t wantId = tag == kTagKeyword ? kKeywordCloseId : id;
                    if (a[0] != tag || a[1] != wantId)
                        Fail(Format("EndTag(0x%08X, %u) closes BeginTag(0x%08X, %u)", a[0], a[1], tag, id));
                }
                break;
            case Rtn::PutPropertyHeader:
                if (a[0] != 2 || a[1] != 0 || a[2] < 235 || a[2] > 237)
                    Fail(Format("PutPropertyHeader(%u, %u, %u)", a[0], a[1], a[2]));
                break;
            case Rtn::PutPropertyValue:
                if (a[0] != 1 || a[1] != 0 || e.pointerNull) Fail("PutPropertyValue arguments");
                break;
            case Rtn::PutChars:
                if (a[0] < 1 || a[0] > kMaxCharsPerCall) Fail(Format("PutChars count %u", a[0]));
                // Inside XMP properties neither the character set nor the enclosing element is
                // checked. Elsewhere the outermost open tag, the front of the stack, must be
                // kTagElement; other tags may lie between it and the text.
                if (!InXmp() && a[1] != kCharsetLatin1 && a[1] != kCharsetUtf8)
                    Fail(Format("PutChars character set 0x%08X", a[1]));
                if (!InXmp() && (tags_.empty() || tags_.front().first != kTagElement))
                    Fail("PutChars outside a text element");
                break;
            case Rtn::BeginEmbeddedData:
                if (!rawMode_) Fail("embedded data outside raw-data mode");
                if (embeddedStep_ != 0 || e.pointerNull || e.pointee != 0)
                    Fail("BeginEmbeddedData out of order or with a handle not preset to 0");
                // The step goes 0, then 1 after the begin, 2 after the data item, 3 after the end
                // item, and back to 0 at EndEmbeddedData. It moves on even when the arguments were
                // wrong, so one slip does not set off a chain of order failures.
                embeddedStep_ = 1;
                break;
            case Rtn::PutEmbeddedDataInfo:
                if (embeddedStep_ == 1) {
                    // Added as 64 bits so that a sum past 32 bits shows: 0xFFFFFFFF and 1 would
                    // wrap to 0 in 32 bits and pass.
                    if (a[0] != 193 || a[1] != 8 || uint64_t(a[2]) + a[3] > 0xFFFFFFFFull)
                        Fail(Format("embedded data item (%u, %u, %u, %u)", a[0], a[1], a[2], a[3]));
                    embeddedStep_ = 2;
                } else if (embeddedStep_ == 2) {
                    if (a[0] != 194 || a[1] != 0 || a[2] != 0 || a[3] != 0) Fail("embedded data end item");
                    embeddedStep_ = 3;
                } else {
                    Fail("PutEmbeddedDataInfo out of order");
                }
                break;
            case Rtn::EndEmbeddedData:
                if (embeddedStep_ != 3 || a[0] != host_->embeddedHandle || a[1] != 0)
                    Fail("EndEmbeddedData out of order or with the wrong handle");
                embeddedStep_ = 0;
                break;
            default:
                Fail(Format("section: unexpected %s", RtnName(e.rtn)));
        }
    }

    bool InXmp() const {
        return std::any_of(tags_.begin(), tags_.end(),
                           [](const auto& t) { return t.first == kTagXmpProperties; });
    }

    Ihdr ihdr_;
    const RecordingHost* host_;
    std::vector<std::string>* failures_;
    bool propertiesMode_ = false, rawMode_ = false;
    bool inPalette_ = false, inTransparency_ = false;
    uint32_t paletteEntries_ = 0, paletteCount_ = 0, transparencyEntries_ = 0;
    // The open tags as (tag, id), outermost first.
    std::vector<std::pair<uint32_t, uint32_t>> tags_;
    int embeddedStep_ = 0;
};

std::string DescribeEvent(const Event& e) {
    return Format("%s(%u, %u, %u, %u) row %zu alpha %zu", RtnName(e.rtn), e.a[0], e.a[1], e.a[2], e.a[3],
                  e.row.size(), e.alpha.size());
}

// Compares the routine, its four arguments and the row and alpha bytes. The user words, the header
// fields and the host's answer are left out.
bool SameEvent(const Event& x, const Event& y) {
    return x.rtn == y.rtn && std::equal(x.a, x.a + 4, y.a) && x.row == y.row && x.alpha == y.alpha;
}

// Stops at the first difference, since later pairs no longer line up once the two sequences part.
// The lengths are compared only when the common part is equal.
void CompareCalls(const std::vector<Event>& first, const std::vector<Event>& again, size_t call,
                  std::vector<std::string>* failures) {
    size_t n = std::min(first.size(), again.size());
    for (size_t i = 0; i < n; ++i) {
        if (!SameEvent(first[i], again[i])) {
            failures->push_back(Format("re-read of call %zu differs at host call %zu: first %s, again %s", call, i,
                                       DescribeEvent(first[i]).c_str(), DescribeEvent(again[i]).c_str()));
            return;
        }
    }
    if (first.size() != again.size())
        failures->push_back(Format("re-read of call %zu made %zu host calls, the first reading %zu", call,
                                   again.size(), first.size()));
}

// True only for a call that delivered a row and neither ended the rows nor bailed out. A call that
// delivers nothing gives false as well, so a filter that makes no progress is not called again.
bool ProgressOrMore(const std::vector<Event>& call) {
    bool rows = false;
    for (const Event& e : call) {
        if (e.rtn == Rtn::PutBreak && e.a[0] == kBreakNoMoreRows) return false;
        if (e.rtn == Rtn::BailOut) return false;
        if (IsScanLine(e)) rows = true;
    }
    return rows;
}

}  // namespace

// Control bytes are taken from the end, so offsets in the file are offsets in the input. An input
// shorter than kControlBytes is all file and keeps the default options; one of exactly that size
// gives an empty file.
FuzzControl ParseFuzzInput(const uint8_t* data, size_t size, std::vector<uint8_t>* file) {
    FuzzControl c;
    if (size < kControlBytes) {
        file->assign(data, data + size);
        return c;
    }
    const uint8_t* t = data + size - kControlBytes;
    file->assign(data, t);
    // The first control byte holds the rows per call in bits 0 to 3 (0 to 15), then one bit each
    // for the break after the section, the second section and the second stream; bit 7 goes to
    // saveSelector.
    c.decode.rowsPerCall = t[0] & 0x0F;
    switch (t[1] & 3) {
        case 1: c.decode.fileFlags = kFileFlagXmpRawData; break;
        case 2: c.decode.fileFlags = kFileFlagXmpProperties; break;
        case 3: c.decode.fileFlags = kFileFlagXmpRawData | kFileFlagXmpProperties; break;
        default: break;
    }
    c.decode.wholeImageInflate = (t[1] & 0x04) != 0;
    // Five bits from t[1] and the top bit of t[0] as bit 5, so 0 to 63: t[1] = 0xF8 and t[0] =
    // 0x80 give 31 | 32 = 63. DecodeFile reduces it to the number of calls made.
    c.decode.saveSelector = t[1] >> 3 | uint32_t(t[0] >> 7) << 5;
    c.decode.breakAfterSection = (t[0] & 0x10) != 0;
    c.decode.secondSection = (t[0] & 0x20) != 0;
    c.decode.secondStream = (t[0] & 0x40) != 0;
    // Each mode reads these two in its own way: RunHostIoMode as a read size and a failing place,
    // RunAllocationMode as one 16-bit number.
    c.extra[0] = t[2];
    c.extra[1] = t[3];
    c.faultsFromImageData = (t[4] & 0x01) != 0;
    // Of the four values, 0 and 3 both leave rewinding off. Bit 0 of the same byte is the fault
    // switch above, and its upper five bits choose the kernels below.
    const uint8_t rewind = (t[4] >> 1) & 3;
    c.inflateRewind = rewind == 1   ? InflateRewind::Relative
                      : rewind == 2 ? InflateRewind::Absolute
                                    : InflateRewind::Off;
    c.decode.kernels = KernelChoiceFrom(t[4] >> 3);
    return c;
}

// Gives the set that will really run. A chosen set the processor lacks falls back to the nearest
// earlier place in kSets that it has: with places 0 and 1 present and place 3 chosen, the walk
// goes 3, 2, 1 and stops there.
kernels::Set SetOfRun(const KernelChoice& choice) {
    if (!choice.set) return kernels::ActiveSet();
    size_t at = std::min(PlaceOf(*choice.set), Tables().size() - 1);
    while (at > 0 && !Tables()[at]) --at;  // kSets[0], the scalar reference, runs anywhere
    return kernels::kSets[at];
}

// The low three bits count sets from 1; 0 and numbers past the end of kSets leave the set
// unchosen. The next two bits index the strip row choices: 0x0A gives set number 2, which is
// kSets[1] if there is one, and choice 1.
KernelChoice KernelChoiceFrom(uint8_t bits) {
    KernelChoice k;
    const uint8_t set = bits & 7;
    if (set >= 1 && set <= std::size(kernels::kSets)) k.set = kernels::kSets[set - 1];
    k.stripRows = kStripRowChoices[(bits >> 3) & 3];
    return k;
}

// Gives the offset of the first IDAT's data, not of its header, and at most the file's size, as
// the loop asks for a whole 8-byte chunk header. It gives up at IEND, at a length with its top bit
// set and at the end of the file, leaving `offset` untouched.
bool FirstImageDataOffset(const std::vector<uint8_t>& f, uint32_t* offset) {
    uint64_t at = 8;
    while (at + 8 <= f.size()) {
        uint32_t length = Be32At(f, at);
        if (length & 0x80000000u) return false;
        if (std::memcmp(&f[at + 4], "IDAT", 4) == 0) {
            *offset = static_cast<uint32_t>(at + 8);
            return true;
        }
        if (std::memcmp(&f[at + 4], "IEND", 4) == 0) return false;
        // Steps over the data plus 12 bytes of length, type and CRC: an IHDR at 8 with 13 bytes of
        // data puts the next chunk at 33. The sum is kept in 64 bits so that a huge length cannot
        // wrap it back into the file.
        at += uint64_t(length) + 12;
    }
    return false;
}

// One decode from making the instance to freeing it. The file is read once or twice on the same
// instance, and what goes wrong is gathered in the result. It sets globals and process-wide
// switches, which the steps after the session put back, so an early return added in between would
// leak them into the next decode.
DecodeResult DecodeFile(const FilterApi& api, const std::vector<uint8_t>& file, const DecodeOptions& opt) {
    DecodeResult r;
    const Ihdr ihdr = ParseIhdr(file);
    // Taken before anything is opened; later checks look only at the growth from here, so blocks
    // and streams that others hold are not counted.
    const int64_t derivedBefore = LiveDerivedStreams();
    const uint64_t heapBefore = HeapLiveBlocks();
    const uint64_t allocationsBefore = HeapAllocationCount();
    gRoutineFailures.clear();
    gRowBytesKept = 0;
    gMaxRowsKept = opt.maxRowsKept;
    gMaxRowBytesKept = opt.maxRowBytesKept;

    HostIo* fileStream = OpenMemoryStream(file, opt.faults);
    // The filter sees the wrapper, but the end of this function closes the stream beneath it; the
    // wrapper itself is not released here.
    HostIo* io = opt.wrapStream ? opt.wrapStream(fileStream) : fileStream;
    OptionStore options{};
    SetOption(&options, kHostOptionBreakAfterSection, 1);
    const uint64_t optionHandle = opt.breakAfterSection ? OptionHandleOf(&options) : 0;
    const uint64_t budgetBefore = SetWholeInflateBudget(opt.wholeImageInflate ? kWholeInflateBudget : 0);
    // Armed before the session is made, so that the refused allocation can be the instance itself;
    // that case ends in instanceRefused.
    if (opt.failAllocation) {
        if (opt.failLaterAllocations)
            HeapFailAllocationsFrom(opt.failAllocation);
        else
            HeapFailAllocationAt(opt.failAllocation);
    }
    {
        // Declared before the session and so destroyed after it: the chosen kernels stay in place
        // until the session has ended.
        KernelScope kernelScope(opt.kernels);
        Session s(api);
        if (!s.instance) {
            r.instanceRefused = true;
        } else {
            RecordingHost& h = s.host;
            h.rowsPerCall = opt.rowsPerCall;
            // These three replace the routines of the same ids for this instance, to check each
            // row before copying it and to end a read call once the row budget is spent.
            api.setSoRtn(kIdPutScanLine, reinterpret_cast<SoRoutine>(&CheckedPutScanLine), s.instance);
            api.setSoRtn(kIdPutAlphaScanLine, reinterpret_cast<SoRoutine>(&CheckedPutAlphaScanLine), s.instance);
            api.setSoRtn(kIdPutBreak, reinterpret_cast<SoRoutine>(&CheckedPutBreak), s.instance);

            // One stream from open to the second close, as a host reads one file.
            auto stream = [&](DecodeResult& out) {
                // A new Checker and byte count for each stream, so that a second one starts with
                // no palette or tag open and with its full byte budget.
                Checker check(ihdr, opt.fileFlags, &h, &out.failures);
                gRowBytesKept = 0;
                h.Clear();
                RowDriver drive(s);
                out.openStatus = drive.Open(io, opt.fileFlags, optionHandle);
                check.Open(h.events);
                h.Clear();
                if (out.openStatus == kStatusOk) {
                    if (!ihdr.valid) out.failures.push_back("open accepted a file without a 13-byte IHDR at offset 8");
                    out.sectionCalled = true;
                    // Each round is checked by itself, so a repeated section must send its own
                    // SectionStart and header, while sectionEvents gathers the events of both. A
                    // failed round ends the loop, and its status is the one kept.
                    for (int round = 0; round < (opt.secondSection ? 2 : 1); ++round) {
                        out.sectionStatus = drive.Section();
                        check.Section(h.events, out.sectionStatus, opt.breakAfterSection);
                        out.sectionEvents.insert(out.sectionEvents.end(), h.events.begin(), h.events.end());
                        h.events.clear();
                        if (out.sectionStatus != kStatusOk) break;
                    }
                }
                // The host's row budget as it stood before each call, so that a repeated
                // call is ended by the budget exactly where the first one was.
                std::vector<std::pair<uint64_t, uint64_t>> budget;
                // A host refuses rows wider than it takes before reading any.
                const bool rowsWanted = !h.haveHeader || ExpectedRowBytes(&h) <= opt.maxRowBytes;
                if (out.sectionCalled && out.sectionStatus == kStatusOk && rowsWanted) {
                    uint64_t rowsSoFar = 0;
                    // Entry i holds the counts from before read call i, in step with out.calls[i]
                    // and drive.saved[i].
                    drive.hooks.beforeRead = [&](uint64_t) { budget.push_back({h.rowCount, gRowBytesKept}); };
                    drive.hooks.afterRead = [&](const ReadCallDone& done) {
                        check.Read(h.events, done.call, &rowsSoFar);
                        for (const Event& e : h.events) {
                            if (e.rtn == Rtn::BailOut) out.bailedOut = true;
                            if (IsScanLine(e) && opt.keepRows)
                                out.rows.push_back({e.rtn == Rtn::PutAlphaScanLine, e.a[0], e.row, e.alpha});
                        }
                        // Worked out before the events are moved away below.
                        const bool more = ProgressOrMore(h.events);
                        // Only a re-read looks at a call's events again.
                        if (opt.reread) out.calls.push_back(std::move(h.events));
                        // Without the move the list still holds this call's events, and after it
                        // the content is unspecified, so it is emptied either way before the next
                        // call.
                        h.events.clear();
                        return more && !RowBudgetSpent(&h);
                    };
                    RowsLoop loop;
                    loop.maxCalls = kMaxReadCalls;
                    loop.saveRecords = true;
                    drive.ReadRows(loop);
                    if (drive.readCalls >= kMaxReadCalls) out.failures.push_back("rows never ended: no PutBreak(2)");
                    if (opt.reread && !out.calls.empty()) {
                        // Maps the selector onto the calls made: 63 with 10 calls picks call 3.
                        // The test for an empty list above keeps the modulo from dividing by zero.
                        size_t call = opt.saveSelector % out.calls.size();
                        h.rowCount = budget[call].first;
                        gRowBytesKept = budget[call].second;
                        drive.Reread(call);
                        gRoutineFailures.clear();  // already reported for the first reading
                        if (opt.compareReread) CompareCalls(out.calls[call], h.events, call, &out.failures);
                        out.rereadFromRow = drive.saved[call].rowIndex;
                        out.rereadEvents = std::move(h.events);
                        h.events.clear();
                    }
                }
                for (const Event& e : out.sectionEvents)
                    if (e.rtn == Rtn::BailOut) out.bailedOut = true;

                s.Close();
                check.Close(h.events);
                if (LiveDerivedStreams() != derivedBefore)
                    out.failures.push_back(Format("%lld derived streams still open after close",
                                                  static_cast<long long>(LiveDerivedStreams() - derivedBefore)));
                // After the first close the instance is the one block that may remain, hence the
                // 1, which the message takes off again: 5 blocks before and 8 now means 8 - 5 - 1
                // = 2 left behind.
                if (HeapLiveBlocks() != heapBefore + 1)
                    out.failures.push_back(Format("%lld filter blocks besides the instance left after close",
                                                  static_cast<long long>(HeapLiveBlocks() - heapBefore) - 1));
                s.Close();
                check.Close(h.events);
            };
            stream(r);
            if (opt.secondStream) {
                // A new stream on the same instance starts afresh: the same file gives
                // the same rows, whatever the first stream left behind.
                DecodeResult again;
                stream(again);
                for (auto& f : again.failures) r.failures.push_back("second stream: " + f);
                // A refused allocation may fall in either stream; then only memory and
                // streams are compared, not what the two streams delivered.
                if (!opt.failAllocation) {
                    // Rows are compared only when the statuses agree, since different statuses
                    // already explain different rows.
                    if (again.openStatus != r.openStatus || again.sectionStatus != r.sectionStatus)
                        r.failures.push_back(Format("second stream: open %u, section %u; the first %u, %u",
                                                    again.openStatus, again.sectionStatus, r.openStatus,
                                                    r.sectionStatus));
                    else if (again.rows != r.rows)
                        r.failures.push_back(Format("second stream: %zu rows differ from the first stream's %zu",
                                                    again.rows.size(), r.rows.size()));
                }
            }
        }
    }
    // Read after the session is gone, so allocations made while closing are included.
    // RunAllocationMode picks the allocation to refuse from this number.
    r.allocations = HeapAllocationCount() - allocationsBefore;
    // The heap and inflate settings outlast this call, so both are set back before the next
    // decode.
    HeapFailAllocationAt(0);
    SetWholeInflateBudget(budgetBefore);
    // By now the instance must be gone too, so the count has to equal the starting one, without
    // the extra block allowed after a close.
    if (HeapLiveBlocks() != heapBefore)
        r.failures.push_back(Format("%lld filter blocks left after close and free",
                                    static_cast<long long>(HeapLiveBlocks() - heapBefore)));
    CloseBaseStream(fileStream);
    return r;
}

namespace {

// Puts the mode's name before each text, so a report tells which of several decodes failed.
void Prefix(std::vector<std::string>* out, const char* mode, std::vector<std::string> failures) {
    for (auto& f : failures) out->push_back(std::string(mode) + ": " + f);
}

}  // namespace

// One decode with the options the control bytes ask for; an empty list means it passed.
std::vector<std::string> RunDecodeMode(const FilterApi& api, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    FuzzControl c = ParseFuzzInput(data, size, &file);
    std::vector<std::string> out;
    Prefix(&out, "decode", DecodeFile(api, file, c.decode).failures);
    return out;
}

// Turns off what repeats or stores a decode and keeps the flags, kernels and rows per call as
// chosen. A row over 64 KiB means no rows are read at all, while 4096 rows or 4 MiB stop the
// reading midway.
DecodeOptions LeanOptions(DecodeOptions o) {
    o.reread = false;
    o.secondStream = false;
    o.keepRows = false;
    // Wide or many rows only repeat the per-pixel loops the seeds already reach.
    o.maxRowBytes = 64u << 10;
    o.maxRowsKept = 4096;
    o.maxRowBytesKept = 4u << 20;
    return o;
}

std::vector<std::string> RunLeanMode(const FilterApi& api, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    FuzzControl c = ParseFuzzInput(data, size, &file);
    std::vector<std::string> out;
    Prefix(&out, "lean", DecodeFile(api, file, LeanOptions(c.decode)).failures);
    return out;
}

// Decodes the file from whole reads, then again with short and perhaps failing ones, and expects
// the same rows. Both runs share the other options, so a difference comes from the faults or the
// rewinding mode.
std::vector<std::string> RunHostIoMode(const FilterApi& api, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    FuzzControl c = ParseFuzzInput(data, size, &file);
    std::vector<std::string> out;
    uint32_t imageData = 0;
    const bool haveImageData = FirstImageDataOffset(file, &imageData) && imageData <= file.size();
    // Faults are meant to start at the image data, but the file has none, so a single plain decode
    // is all that is done.
    if (!haveImageData && c.faultsFromImageData) {
        Prefix(&out, "host-io", DecodeFile(api, file, c.decode).failures);
        return out;
    }
    DecodeResult whole = DecodeFile(api, file, c.decode);
    Prefix(&out, "host-io whole", whole.failures);

    DecodeOptions o = c.decode;
    const uint32_t from = c.faultsFromImageData ? imageData : 0;
    // A byte of 0 is taken as 1, so reads deliver at most 1 to 255 bytes.
    o.faults.maxRead = c.extra[0] == 0 ? 1 : c.extra[0];
    o.faults.shortReadsFrom = from;
    bool failing = c.extra[1] != 0;
    if (failing) {
        uint64_t span = file.size() - from;
        // Spreads the values 1 to 255 from `from` to the end of the file. With `from` 100, a file
        // of 608 bytes and a value of 128, the span is 508 and the offset 100 + 508 * 127 / 254 =
        // 354.
        o.faults.failAtOffset = from + (span * (c.extra[1] - 1)) / 254;
    }
    // Streams take the rewinding mode when they open, so it is set for this decode only.
    const InflateRewind before = SetDefaultInflateRewind(c.inflateRewind);
    DecodeResult split = DecodeFile(api, file, o);
    SetDefaultInflateRewind(before);
    Prefix(&out, "host-io split", split.failures);
    // Every fixed-size read of the filter repeats until it is full, so short reads,
    // from wherever they start, change nothing; a failing read may end the data, and
    // the rows that did come must still be the whole-buffer rows.
    const bool mayEndEarly = failing;
    size_t n = std::min(whole.rows.size(), split.rows.size());
    for (size_t i = 0; i < n; ++i) {
        if (!(whole.rows[i] == split.rows[i])) {
            out.push_back(Format("host-io: row %zu differs under reads of at most %u bytes from offset %u%s", i,
                                 o.faults.maxRead, from, failing ? " with a failing read" : ""));
            return out;
        }
    }
    // More rows than the whole run gave is a failure in either case; fewer are accepted only when
    // a read was made to fail.
    if (split.rows.size() > whole.rows.size())
        out.push_back(Format("host-io: %zu rows under split reads, %zu from the whole buffer", split.rows.size(),
                             whole.rows.size()));
    else if (!mayEndEarly && split.rows.size() != whole.rows.size())
        out.push_back(Format("host-io: %zu rows under reads of at most %u bytes, %zu from the whole buffer",
                             split.rows.size(), o.faults.maxRead, whole.rows.size()));
    return out;
}

// The first decode counts the allocations and gives the rows to expect; the second repeats it with
// one of those allocations refused.
std::vector<std::string> RunAllocationMode(const FilterApi& api, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    FuzzControl c = ParseFuzzInput(data, size, &file);
    std::vector<std::string> out;
    DecodeOptions o = c.decode;
    DecodeResult clean = DecodeFile(api, file, o);
    Prefix(&out, "alloc clean", clean.failures);
    // With no allocation there is none to refuse, and the modulo below would divide by zero.
    if (clean.allocations == 0) return out;

    // The two bytes, low one first, are reduced to 1 up to the number of allocations: 0x34 and
    // 0x12 make 4660, and with 100 allocations 4660 % 100 + 1 refuses the 61st.
    o.failAllocation = 1 + (uint32_t(c.extra[0]) | uint32_t(c.extra[1]) << 8) % clean.allocations;
    DecodeResult faulted = DecodeFile(api, file, o);
    // A refused allocation may change what a re-read returns; only memory, streams and
    // the reporting of the failure are checked then.
    for (auto& f : faulted.failures)
        if (f.find("re-read") == std::string::npos) out.push_back(Format("alloc %llu: ", (unsigned long long)o.failAllocation) + f);

    // The rows that did arrive must equal those of the clean run, however early the second run
    // ended.
    size_t n = std::min(clean.rows.size(), faulted.rows.size());
    for (size_t i = 0; i < n; ++i) {
        if (!(clean.rows[i] == faulted.rows[i])) {
            out.push_back(Format("alloc %llu: row %zu differs from the run without failure",
                                 (unsigned long long)o.failAllocation, i));
            return out;
        }
    }
    // A failure counts as reported by a refused instance, by a bad open or section status, or by a
    // BailOut. Missing rows pass only with one of these, or when the clean run had bailed out
    // itself.
    bool reported = faulted.instanceRefused || faulted.openStatus != kStatusOk ||
                    (faulted.sectionCalled && faulted.sectionStatus != kStatusOk) || faulted.bailedOut;
    if (faulted.rows.size() < clean.rows.size() && !reported && !clean.bailedOut)
        out.push_back(Format("alloc %llu: %zu of %zu rows delivered and no failure reported",
                             (unsigned long long)o.failAllocation, faulted.rows.size(), clean.rows.size()));
    // Extra rows fail even when the refused allocation was reported.
    if (faulted.rows.size() > clean.rows.size())
        out.push_back(Format("alloc %llu: more rows than without the failure", (unsigned long long)o.failAllocation));
    return out;
}
