#include "tests/support/call_record.h"

#include <cstdio>

namespace {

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
            const uint32_t* f = reinterpret_cast<const uint32_t*>(&e.header);
            for (size_t i = 0; i < sizeof(BitmapHeader) / 4; ++i) {
                std::snprintf(buf, sizeof buf, " %x", f[i]);
                out += buf;
            }
        }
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
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}
