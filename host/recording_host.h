// A host whose output routines record every call as a typed event, with copies of the
// bytes the routine may read during the call. Tests assert exact call sequences on
// it; pnghost builds its reports and images from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/abi.h"
#include "host/filter_api.h"

enum class Rtn {
    PutCode,
    PutBreak,
    SectionKind,
    BailOut,
    PutBitmapHeader,
    BeginPalette,
    PutPaletteEntry,
    EndPalette,
    PutScanLine,
    BeginTag,
    EndTag,
    PutPropertyHeader,
    PutPropertyValue,
    BeginEmbeddedData,
    PutEmbeddedDataInfo,
    PutAlphaScanLine,
    BeginTransparencyPalette,
    PutTransparencyEntry,
    EndTransparencyPalette,
    EndEmbeddedData,
    PutChars,
    SectionStart,
};
const char* RtnName(Rtn r);

struct Event {
    Rtn rtn;
    uint32_t a[4] = {0, 0, 0, 0};  // the numeric arguments, in order
    bool pointerNull = false;      // BeginTag's third argument
    uint32_t pointee = 0;          // the u32 a pointer argument named, when not null
    uint64_t u1 = 0, u2 = 0;
    std::vector<uint8_t> row;      // PutScanLine / PutAlphaScanLine row data
    std::vector<uint8_t> alpha;    // PutAlphaScanLine alpha row
    std::vector<uint16_t> units;   // PutChars
    BitmapHeader header{};         // PutBitmapHeader
    uint32_t answer = 0;           // what PutBreak answered
};

class RecordingHost {
public:
    // Rows a VwStreamRead call may deliver before the break routine ends it (0: all).
    uint32_t rowsPerCall = 0;
    // Handle that BeginEmbeddedData stores.
    uint32_t embeddedHandle = 0x4E11;
    // Keep every event in `events` (off: only onEvent sees them).
    bool keepEvents = true;
    std::function<void(const Event&)> onEvent;

    std::vector<Event> events;
    BitmapHeader header{};  // the last header received
    bool haveHeader = false;
    uint32_t rowsThisCall = 0;
    uint64_t rowCount = 0;

    static constexpr uint64_t kUser2 = 0x0BADC0DE5EC0D002ull;

    // VwLocalUp, every routine registered, VwSetUser (user word 1 = this host).
    void Register(const FilterApi& api, FilterInstance* instance);
    // Bytes a delivered row holds, from the header received.
    uint32_t RowBytes() const;
    void Record(Event&& e);
    void Clear() {
        events.clear();
        haveHeader = false;
        rowCount = 0;
    }
};

// One file through the filter, as a host drives it.
struct Session {
    FilterApi api;
    FilterInstance* instance = nullptr;
    RecordingHost host;
    HostIo* io = nullptr;
    HostFileInfo info{};
    uint64_t extension[4] = {0, 0, 0, 0};

    explicit Session(const FilterApi& a);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint16_t Open(HostIo* stream, uint32_t flags = 0, uint64_t optionHandle = 0);
    uint16_t Section() { return api.streamSection(io, instance); }
    uint16_t Read() {
        host.rowsThisCall = 0;
        return api.streamRead(io, instance);
    }
    void Close() { api.streamClose(io, instance); }
};
