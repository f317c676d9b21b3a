// A filter instance with a recording host and one chunk's data in a logged memory
// stream, for calling the text handlers directly the way the chunk walk does.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/heap.h"
#include "filter/instance.h"
#include "png/chunk_io.h"
#include "text/text_chunks.h"
#include "host/recording_host.h"
#include "host/streams.h"
#include "tests/support/png_builder.h"
#include "tests/support/fake_stream.h"
#include "tests/support/filter_seams.h"
#include "tests/support/static_api.h"

using Handler = ChunkEnd (*)(FilterInstance*);

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Nul() { return Bytes{0}; }

// One host event as a line: "Begin A0010004 503 ->503", "Chars L1 'Title'", ...
inline std::string Describe(const Event& e) {
    char buf[96];
    auto charset = [](uint32_t c) -> std::string {
        if (c == kCharsetLatin1) return "L1";
        if (c == kCharsetUtf8) return "U8";
        char b[16];
        std::snprintf(b, sizeof b, "%08X", c);
        return b;
    };
    switch (e.rtn) {
        case Rtn::BeginTag:
            if (e.pointerNull)
                std::snprintf(buf, sizeof buf, "Begin %08X %u null", e.a[0], e.a[1]);
            else
                std::snprintf(buf, sizeof buf, "Begin %08X %u ->%u", e.a[0], e.a[1], e.pointee);
            return buf;
        case Rtn::EndTag:
            std::snprintf(buf, sizeof buf, "End %08X %u", e.a[0], e.a[1]);
            if (e.a[1] == kKeywordCloseId) std::snprintf(buf, sizeof buf, "End %08X FFFFFFFF", e.a[0]);
            return buf;
        case Rtn::PutChars: {
            std::string s = "Chars " + charset(e.a[1]) + " ";
            bool printable = e.units.size() <= 32 && e.units.size() == e.a[0];
            for (uint16_t u : e.units) printable = printable && u >= 0x20 && u < 0x7F && u != '\'';
            if (printable) return s + "'" + std::string(e.units.begin(), e.units.end()) + "'";
            return s + "#" + std::to_string(e.a[0]);
        }
        case Rtn::BeginEmbeddedData:
            return std::string("BeginEmbedded") + (e.pointerNull ? " null" : " ->" + std::to_string(e.pointee));
        case Rtn::PutEmbeddedDataInfo:
            std::snprintf(buf, sizeof buf, "Info %u %u %u %u", e.a[0], e.a[1], e.a[2], e.a[3]);
            return buf;
        case Rtn::EndEmbeddedData:
            std::snprintf(buf, sizeof buf, "EndEmbedded %X %u", e.a[0], e.a[1]);
            return buf;
        default:
            std::snprintf(buf, sizeof buf, "%s %u %u %u", RtnName(e.rtn), e.a[0], e.a[1], e.a[2]);
            return buf;
    }
}

inline std::vector<std::string> Script(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(Describe(e));
    return out;
}

// Counts of the PutChars calls, in order.
inline std::vector<uint32_t> CharCounts(const std::vector<Event>& events) {
    std::vector<uint32_t> out;
    for (const Event& e : events)
        if (e.rtn == Rtn::PutChars) out.push_back(e.a[0]);
    return out;
}

// Every unit of the PutChars calls with the given character set, as bytes.
inline Bytes CharBytes(const std::vector<Event>& events, uint32_t charset) {
    Bytes out;
    for (const Event& e : events)
        if (e.rtn == Rtn::PutChars && e.a[1] == charset)
            for (uint16_t u : e.units) out.push_back(static_cast<uint8_t>(u));
    return out;
}

class TextRig {
public:
    static constexpr uint32_t kLead = 41;  // bytes before the chunk data, so the told position is nonzero
    static constexpr uint32_t kFirstTagId = 503;

    // The state as a stream open leaves it, the XMP modes from the file flags.
    explicit TextRig(uint32_t fileFlags = 0) : api(StaticFilterApi()) {
        instance = api.allocProc();
        host.Register(api, instance);
        Open(fileFlags);
    }
    ~TextRig() {
        api.freeProc(instance);  // releases scratch too
        spy_.reset();
        CloseBaseStream(base_);
        CloseBaseStream(header_);
    }

    // Opens the stream again with other file flags (kFileFlagXmpRawData, ...): a fresh
    // state, scratch included, that stands at the chunk loaded, if any.
    void Open(uint32_t fileFlags) {
        CloseBaseStream(header_);
        header_ = OpenMemoryStream(PngBuilder().Ihdr(1, 1, 8, 0).Build());
        HostFileInfo info{};
        info.flags = fileFlags;
        api.streamOpen(header_, kInterfaceVersion, nullptr, &info, instance);
        SaveRecord save;
        api.getData(&save, instance);
        save.nextTagId = kFirstTagId;
        api.setData(&save, instance);
        if (spy_) PointChunkWalkAt(&instance->state, spy_->io(), chunkLength_);
    }
    TextRig(const TextRig&) = delete;
    TextRig& operator=(const TextRig&) = delete;

    // The file: `lead` filler bytes, the chunk data, then `after` (by default a CRC and
    // the next chunk's header). hostIo stands at the first data byte.
    void Load(const Bytes& data, StreamFaults faults = {}, uint32_t lead = kLead,
              Bytes after = {0xC0, 0xC1, 0xC2, 0xC3, 0, 0, 0, 0, 'I', 'E', 'N', 'D'}) {
        Bytes file(lead, 0x55);
        file.insert(file.end(), data.begin(), data.end());
        file.insert(file.end(), after.begin(), after.end());
        spy_.reset();
        CloseBaseStream(base_);
        base_ = OpenMemoryStream(file, faults);
        base_->seek(base_, kSeekAbsolute, static_cast<int32_t>(lead));
        spy_ = std::make_unique<FakeStream>(base_);
        chunkLength_ = static_cast<uint32_t>(data.size());
        PointChunkWalkAt(&instance->state, spy_->io(), chunkLength_);
        dataStart = lead;
    }

    void Run(Handler handler) {
        host.Clear();
        spy_->calls.clear();
        handler(instance);
    }

    uint32_t Position() const {
        StreamFaults* f = BaseStreamFaults(base_);
        const bool failTell = f->failTell;
        f->failTell = false;
        uint32_t p = 0;
        base_->tell(base_, &p);
        f->failTell = failTell;
        return p;
    }
    StreamState& state() { return instance->state; }
    FakeStream& spy() { return *spy_; }
    HostIo* base() { return base_; }
    std::vector<std::string> Script() const { return ::Script(host.events); }

    FilterApi api;
    FilterInstance* instance = nullptr;
    RecordingHost host;
    uint32_t dataStart = 0;

private:
    HostIo* header_ = nullptr;  // the signature and IHDR the open reads
    HostIo* base_ = nullptr;
    std::unique_ptr<FakeStream> spy_;
    uint32_t chunkLength_ = 0;
};
