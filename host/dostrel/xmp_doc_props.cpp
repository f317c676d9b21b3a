// The host's XMP reader, as this system's reference host provides it: reads the packet
// through the stream it is given and reports its simple properties through the
// filter's routine table (layout of the report in xmp_reader.h).
#include <algorithm>
#include <string_view>

#include "filter/routine_table.h"
#include "host/dostrel/xmp_properties.h"
#include "host/dostrel/xmp_reader.h"

namespace {

constexpr uint32_t kReadSize = 4096;
constexpr uint32_t kUnitsPerCall = 256;
constexpr int32_t kReportComplete = 0;
constexpr int32_t kReportCut = 1;

struct Reporter {
    SoRtnBeginTagFn beginTag = nullptr;
    SoRtnEndTagFn endTag = nullptr;
    SoRtnPutCharsFn putChars = nullptr;
    uint64_t u1 = 0;
    uint64_t u2 = 0;
    uint32_t properties = 0;
};

// Finds the entry for `id` and casts it to the type the caller names. The result is null for an id
// without an entry, an empty entry or the dummy, so every use tests the pointer first. The dummy
// takes no arguments, and calling it through Fn would be undefined.
template <typename Fn>
Fn Callable(const SoRoutine* table, SoRoutine dummy, int16_t id) {
    int entry = RoutineEntryForId(id);
    if (entry == kNoEntry) return nullptr;
    SoRoutine r = table[entry];
    if (r == nullptr || r == dummy) return nullptr;
    return reinterpret_cast<Fn>(r);
}

void PutUtf8(const Reporter& rep, std::string_view bytes) {
    if (!rep.putChars) return;
    uint16_t units[kUnitsPerCall];
    // Sent in slices: 600 bytes go out as 256, 256 and 88 units. A slice may end inside a
    // multi-byte UTF-8 sequence, and empty input makes no call at all.
    while (!bytes.empty()) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(bytes.size(), kUnitsPerCall));
        // Through uint8_t, byte 0xC3 becomes unit 0x00C3; where char is signed, a direct
        // conversion would give 0xFFC3.
        for (uint32_t k = 0; k < n; ++k) units[k] = static_cast<uint8_t>(bytes[k]);
        rep.putChars(units, n, kCharsetUtf8, rep.u1, rep.u2);
        bytes.remove_prefix(n);
    }
}

void ReportProperty(void* context, std::string_view name, std::string_view value) {
    Reporter& rep = *static_cast<Reporter*>(context);
    // Counted even when beginTag is null, so both tags and the end tags of one property share its
    // number.
    const uint32_t id = ++rep.properties;
    if (rep.beginTag) rep.beginTag(kXmpTagProperty, id, nullptr, rep.u1, rep.u2);
    if (rep.beginTag) rep.beginTag(kXmpTagPropertyName, id, nullptr, rep.u1, rep.u2);
    PutUtf8(rep, name);
    if (rep.endTag) rep.endTag(kXmpTagPropertyName, id, rep.u1, rep.u2);
    PutUtf8(rep, value);
    if (rep.endTag) rep.endTag(kXmpTagProperty, id, rep.u1, rep.u2);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t XMPSPutDocPropsImp(HostIo* stream, SoRoutine* table,
                                                                            uint64_t u1, uint64_t u2) {
    if (!stream || !stream->read || !table) return kReportCut;
    Reporter rep;
    const SoRoutine dummy = XmpDummyRoutine(table);
    rep.beginTag = Callable<SoRtnBeginTagFn>(table, dummy, kIdBeginTag);
    rep.endTag = Callable<SoRtnEndTagFn>(table, dummy, kIdEndTag);
    rep.putChars = Callable<SoRtnPutCharsFn>(table, dummy, kIdPutChars);
    rep.u1 = u1;
    rep.u2 = u2;
    if (!rep.beginTag && !rep.endTag && !rep.putChars) return kReportComplete;  // nobody listens

    // The parser keeps the address of `rep`, which is declared earlier and so outlives it.
    XmpPropertyParser parser(ReportProperty, &rep);
    char buffer[kReadSize];
    uint32_t total = 0;
    bool going = true;
    while (going && total < kXmpMaxPacketBytes) {
        const uint32_t want = std::min(kReadSize, kXmpMaxPacketBytes - total);
        uint32_t got = 0;
        const int32_t r = stream->read(stream, buffer, want, &got);
        // A stream that claims more than it was asked for must not push the parser past the end of
        // `buffer`, nor `total` past the cap.
        got = std::min(got, want);
        total += got;
        // Bytes that come with a failing status are still parsed before the loop ends.
        if (got > 0) going = parser.Feed(buffer, got, false);
        if (r != kIoOk || got == 0) break;
    }
    // The end of the packet, or as much of it as the cap lets in.
    if (going) going = parser.Feed(nullptr, 0, true);
    // A packet cut off inside an element fails the final Feed and yields kReportCut.
    return going ? kReportComplete : kReportCut;
}
