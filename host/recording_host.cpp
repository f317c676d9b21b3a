/*
 * Turns the output calls of a filter into Events and drives one filter instance through a Session.
 * Register hands the filter the routine table and the host's own address as a user word; the
 * routines expect that word back as u1, and H makes the host of it again. Data behind pointers is
 * copied before a routine returns, and each routine ends its event in Record. The bitmap header
 * must come before the scan lines, since row lengths are computed from it.
 */
#include "host/recording_host.h"

#include <cstring>

#include "host/inflate_pool.h"

namespace {

RecordingHost* H(uint64_t u1) { return reinterpret_cast<RecordingHost*>(u1); }

Event Make(Rtn r, uint64_t u1, uint64_t u2, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    Event e;
    e.rtn = r;
    e.a[0] = a0;
    e.a[1] = a1;
    e.a[2] = a2;
    e.a[3] = a3;
    e.u1 = u1;
    e.u2 = u2;
    return e;
}

void PutCode(uint16_t code, uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::PutCode, u1, u2, code)); }

uint16_t PutBreak(uint16_t code, uint32_t zero, uint64_t u1, uint64_t u2) {
    RecordingHost* h = H(u1);
    uint16_t answer = 1;  // code 2 always ends the call, or the filter repeats it for ever
    if (code == kBreakRowDone) {
        ++h->rowsThisCall;
        // With rowsPerCall 2 the first finished row answers 0 and the second 1, which ends the
        // read call. Session::Read sets the count back to 0 before the next call; without that,
        // each later call would end after one row.
        answer = (h->rowsPerCall != 0 && h->rowsThisCall >= h->rowsPerCall) ? 1 : 0;
    }
    Event e = Make(Rtn::PutBreak, u1, u2, code, zero);
    e.answer = answer;
    h->Record(std::move(e));
    return answer;
}

void SectionKind(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::SectionKind, u1, u2, a, b, c));
}
void BailOut(uint32_t code, uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::BailOut, u1, u2, code)); }
void PutBitmapHeader(const BitmapHeader* header, uint64_t u1, uint64_t u2) {
    Event e = Make(Rtn::PutBitmapHeader, u1, u2);
    std::memcpy(&e.header, header, sizeof(BitmapHeader));
    // Kept in the host as well as in the event, because the row routines take their copy lengths
    // from it.
    H(u1)->header = e.header;
    H(u1)->haveHeader = true;
    ExpectImageOfHeader(*header);
    H(u1)->Record(std::move(e));
}
void BeginPalette(uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::BeginPalette, u1, u2)); }
void EndPalette(uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::EndPalette, u1, u2)); }
void PutPaletteEntry(uint32_t r, uint32_t g, uint32_t b, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::PutPaletteEntry, u1, u2, r, g, b));
}
void PutScanLine(const uint8_t* row, uint64_t u1, uint64_t u2) {
    RecordingHost* h = H(u1);
    Event e = Make(Rtn::PutScanLine, u1, u2);
    // The filter passes no length with a row, so it comes from the last header received.
    e.row.assign(row, row + h->RowBytes());
    ++h->rowCount;
    h->Record(std::move(e));
}
void BeginTag(uint32_t tag, uint32_t id, const uint32_t* value, uint64_t u1, uint64_t u2) {
    Event e = Make(Rtn::BeginTag, u1, u2, tag, id);
    // A null pointer and a pointer to 0 both leave pointee at 0; only pointerNull tells them
    // apart.
    e.pointerNull = value == nullptr;
    if (value) e.pointee = *value;
    H(u1)->Record(std::move(e));
}
void EndTag(uint32_t tag, uint32_t id, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::EndTag, u1, u2, tag, id));
}
void PutPropertyHeader(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::PutPropertyHeader, u1, u2, a, b, c));
}
void PutPropertyValue(uint16_t count, uint32_t zero, const uint32_t* value, uint64_t u1, uint64_t u2) {
    Event e = Make(Rtn::PutPropertyValue, u1, u2, count, zero);
    e.pointerNull = value == nullptr;
    if (value) e.pointee = *value;
    H(u1)->Record(std::move(e));
}
void BeginEmbeddedData(uint32_t* handle, uint64_t u1, uint64_t u2) {
    Event e = Make(Rtn::BeginEmbeddedData, u1, u2);
    e.pointerNull = handle == nullptr;
    if (handle) {
        // The old content of the cell is taken before the host's handle overwrites it, so the
        // event shows what the filter passed in.
        e.pointee = *handle;
        *handle = H(u1)->embeddedHandle;
    }
    H(u1)->Record(std::move(e));
}
void PutEmbeddedDataInfo(uint32_t item, uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::PutEmbeddedDataInfo, u1, u2, item, a, b, c));
}
void PutAlphaScanLine(const uint8_t* row, const uint8_t* alpha, uint32_t format, uint64_t u1, uint64_t u2) {
    RecordingHost* h = H(u1);
    Event e = Make(Rtn::PutAlphaScanLine, u1, u2, format);
    e.row.assign(row, row + h->RowBytes());
    // Alpha takes one byte per pixel whatever the colour depth: a row of 10 pixels at 24 bits
    // copies 30 colour bytes and 10 alpha bytes.
    e.alpha.assign(alpha, alpha + h->header.width);
    // Shares the counter with PutScanLine, so rowCount is the sum of both kinds of row.
    ++h->rowCount;
    h->Record(std::move(e));
}
void BeginTransparencyPalette(uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::BeginTransparencyPalette, u1, u2)); }
void EndTransparencyPalette(uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::EndTransparencyPalette, u1, u2)); }
void PutTransparencyEntry(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::PutTransparencyEntry, u1, u2, a, b, c));
}
void EndEmbeddedData(uint32_t handle, uint32_t zero, uint64_t u1, uint64_t u2) {
    H(u1)->Record(Make(Rtn::EndEmbeddedData, u1, u2, handle, zero));
}
void PutChars(const uint16_t* units, uint32_t count, uint32_t charset, uint64_t u1, uint64_t u2) {
    Event e = Make(Rtn::PutChars, u1, u2, count, charset);
    // A null pointer or more than 4096 units leaves e.units empty, while a[0] still holds the
    // count that was passed.
    if (units && count <= 4096) e.units.assign(units, units + count);
    H(u1)->Record(std::move(e));
}
void SectionStart(uint32_t v, uint64_t u1, uint64_t u2) { H(u1)->Record(Make(Rtn::SectionStart, u1, u2, v)); }

template <typename Fn>
SoRoutine R(Fn f) {
    // The cast drops the signature, so the compiler cannot check the table in Register: each id
    // there must stay paired with the routine whose parameters the filter expects.
    return reinterpret_cast<SoRoutine>(f);
}

}  // namespace

// The names are picked by index and stand in the order of the Rtn enumerators, so an enumerator
// added or moved needs the same change here.
const char* RtnName(Rtn r) {
    static const char* const names[] = {
        "PutCode",        "PutBreak",          "SectionKind",         "BailOut",
        "PutBitmapHeader", "BeginPalette",     "PutPaletteEntry",     "EndPalette",
        "PutScanLine",    "BeginTag",          "EndTag",              "PutPropertyHeader",
        "PutPropertyValue", "BeginEmbeddedData", "PutEmbeddedDataInfo", "PutAlphaScanLine",
        "BeginTransparencyPalette", "PutTransparencyEntry", "EndTransparencyPalette", "EndEmbeddedData",
        "PutChars",       "SectionStart",
    };
    return names[static_cast<int>(r)];
}

void RecordingHost::Register(const FilterApi& api, FilterInstance* instance) {
    uint64_t cell = 0;
    api.localUp(1, &cell, instance);
    const struct {
        int16_t id;
        SoRoutine fn;
    } routines[] = {
        {kIdPutCode, R(PutCode)},
        {kIdPutBreak, R(PutBreak)},
        {kIdSectionKind, R(SectionKind)},
        {kIdBailOut, R(BailOut)},
        {kIdPutBitmapHeader, R(PutBitmapHeader)},
        {kIdBeginPalette, R(BeginPalette)},
        {kIdPutPaletteEntry, R(PutPaletteEntry)},
        {kIdEndPalette, R(EndPalette)},
        {kIdPutScanLine, R(PutScanLine)},
        {kIdBeginTag, R(BeginTag)},
        {kIdEndTag, R(EndTag)},
        {kIdPutPropertyHeader, R(PutPropertyHeader)},
        {kIdPutPropertyValue, R(PutPropertyValue)},
        {kIdBeginEmbeddedData, R(BeginEmbeddedData)},
        {kIdPutEmbeddedDataInfo, R(PutEmbeddedDataInfo)},
        {kIdPutAlphaScanLine, R(PutAlphaScanLine)},
        {kIdBeginTransparencyPalette, R(BeginTransparencyPalette)},
        {kIdPutTransparencyEntry, R(PutTransparencyEntry)},
        {kIdEndTransparencyPalette, R(EndTransparencyPalette)},
        {kIdEndEmbeddedData, R(EndEmbeddedData)},
        {kIdPutChars, R(PutChars)},
        {kIdSectionStart, R(SectionStart)},
    };
    for (const auto& r : routines) api.setSoRtn(r.id, r.fn, instance);
    // The filter now holds this host's address, so the host must not move or die while the filter
    // can still call. Session deletes its copy operations, which keeps its host in place.
    api.setUser(reinterpret_cast<uint64_t>(this), kUser2, instance);
}

// Rounds up to whole bytes with no padding beyond that: 10 pixels at 1 bit give (10 + 7) / 8 = 2
// bytes. The product is formed in 64 bits so that a wide row does not wrap before the division.
uint32_t RecordingHost::RowBytes() const {
    uint64_t bits = static_cast<uint64_t>(header.width) * header.bitsPerPixel;
    return static_cast<uint32_t>((bits + 7) / 8);
}

// The callback must run before the move, or it would be handed an emptied event. With keepEvents
// off the event ends here, so memory does not grow with the number of rows.
void RecordingHost::Record(Event&& e) {
    if (onEvent) onEvent(e);
    if (keepEvents) events.push_back(std::move(e));
}

// When allocProc gives null, no routine is registered and the destructor frees nothing; instance
// therefore tells a caller whether the session can be used.
Session::Session(const FilterApi& a) : api(a) {
    instance = api.allocProc();
    if (instance) host.Register(api, instance);
}

Session::~Session() {
    if (instance) api.freeProc(instance);
}

uint16_t Session::Open(HostIo* stream, uint32_t flags, uint64_t optionHandle) {
    io = stream;
    // Starts from a fresh info, so nothing from an earlier Open is carried into this one.
    info = HostFileInfo{};
    info.flags = flags;
    extension[3] = optionHandle;
    // Points into the session itself, so the array lives as long as the instance does. An option
    // handle of 0 means no extension at all, not an extension holding 0.
    info.extension = optionHandle ? extension : nullptr;
    return api.streamOpen(io, kInterfaceVersion, nullptr, &info, instance);
}
