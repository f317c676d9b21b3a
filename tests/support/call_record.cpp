/*
 * Renders what a run did as plain text. One path walks the host events and writes a line for each,
 * the other walks a fake stream's call log and sorts its lines into two strings. The digest
 * reduces such a text to a fixed length. Nothing is kept between calls, so equal input gives equal
 * text.
 */
#include "tests/support/call_record.h"

#include <cstdio>

namespace {

// Appends to what is already in `out`, two digits per byte with the high nibble first: 0x0f
// becomes "0f".
void Hex(std::string* out, const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        out->push_back(kDigits[b >> 4]);
        out->push_back(kDigits[b & 15]);
    }
}

}  // namespace

std::string CallRecord(const std::vector<Event>& events, const RecordingHost* host) {
    std::string out;
    char buf[256];
    for (const Event& e : events) {
        const bool ownHost = e.u1 == reinterpret_cast<uint64_t>(host);
        std::snprintf(buf, sizeof buf, "%s %u %u %u %u p%d:%u u1=%s u2=%llx", RtnName(e.rtn), e.a[0], e.a[1],
                      e.a[2], e.a[3], e.pointerNull ? 0 : 1, e.pointee, ownHost ? "host" : "other",
                      static_cast<unsigned long long>(e.u2));
        out += buf;
        if (e.rtn == Rtn::PutBitmapHeader) {
            // The header is printed as consecutive 32-bit words without field names, so the order
            // and width of its fields become part of the record.
            const uint32_t* f = reinterpret_cast<const uint32_t*>(&e.header);
            for (size_t i = 0; i < sizeof(BitmapHeader) / 4; ++i) {
                std::snprintf(buf, sizeof buf, " %x", f[i]);
                out += buf;
            }
        }
        // The label is left out together with the bytes, so an event without row data has no
        // "row=" at all.
        if (!e.row.empty()) {
            out += " row=";
            Hex(&out, e.row);
        }
        if (!e.alpha.empty()) {
            out += " alpha=";
            Hex(&out, e.alpha);
        }
        for (uint16_t u : e.units) {
            std::snprintf(buf, sizeof buf, " %04x", u);
            out += buf;
        }
        if (e.rtn == Rtn::PutBreak) {
            std::snprintf(buf, sizeof buf, " answer=%u", e.answer);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

std::string Digest(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    // The bytes are taken as unsigned: a sign-extended 0x80 would flip the upper bits of `h` as
    // well and give another digest.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // Sixteen zero-padded digits and the terminator. An empty text yields the start value of `h`.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Adds to both strings without clearing them. A caller that notes `calls.size()` before a step and
// passes it as `from` gets the lines of that step alone.
void AppendStreamOps(StreamOpRecord* out, const FakeStream& fake, size_t from) {
    char buf[160];
    for (size_t k = from; k < fake.calls.size(); ++k) {
        const IoCall& c = fake.calls[k];
        const long long v = static_cast<long long>(c.value);
        // An open through a foreign stream is logged under number 0, so the flag has to be looked
        // at before the number.
        const int opener = c.foreignBase ? -1 : c.stream;  // -1: the filter's own stream object
        std::string* to = &out->base;
        switch (c.op) {
            case IoCall::Read:
                std::snprintf(buf, sizeof buf, "s%d read %u -> %lld r%d\n", c.stream, c.arg, v, c.result);
                break;
            case IoCall::Seek:
                std::snprintf(buf, sizeof buf, "s%d seek m%u %lld r%d\n", c.stream, c.arg, v, c.result);
                break;
            case IoCall::Tell:
                std::snprintf(buf, sizeof buf, "s%d tell %lld r%d\n", c.stream, v, c.result);
                break;
            case IoCall::Close:
                std::snprintf(buf, sizeof buf, "s%d close r%d\n", c.stream, c.result);
                break;
            case IoCall::OpenDerived:
                if (c.arg == kDerivedRange)
                    std::snprintf(buf, sizeof buf, "s%d open %u/%u %llu..%llu -> s%lld r%d\n", opener, c.arg,
                                  c.one, static_cast<unsigned long long>(c.range.start),
                                  static_cast<unsigned long long>(c.range.end), v, c.result);
                else if (c.arg == kDerivedInflate)
                    std::snprintf(buf, sizeof buf, "s%d open %u/%u mode %u zeros %x %x %x %x %llx -> s%lld r%d\n",
                                  opener, c.arg, c.one, c.inflate.mode, c.inflate.zero8, c.inflate.zero16,
                                  c.inflate.zero20, c.inflate.zero24,
                                  static_cast<unsigned long long>(c.inflate.zero32), v, c.result);
                else
                    std::snprintf(buf, sizeof buf, "s%d open %u/%u -> s%lld r%d\n", opener, c.arg, c.one, v,
                                  c.result);
                break;
        }
        // Opens and closes stay in `base` whatever the stream's kind. The kind is looked up by
        // number, which still works for closed streams because the fake keeps them.
        if (c.op != IoCall::OpenDerived && c.op != IoCall::Close && fake.streamKind(c.stream) == kDerivedInflate)
            to = &out->inflated;
        *to += buf;
    }
}
