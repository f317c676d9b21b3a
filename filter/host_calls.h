// Typed calls into the host's routine table. An entry that holds no routine, or
// SODummy, is never called through a pointer of another type: the call does nothing.
#pragma once

#include "filter/abi.h"
#include "filter/instance.h"
#include "filter/routine_table.h"

namespace hostcall {

constexpr uint32_t kZero = 0;  // arguments the interface fixes at zero

template <typename Fn>
inline Fn Routine(const FilterInstance* inst, int16_t id) {
    SoRoutine r = inst->routines[RoutineEntryForId(id)];
    if (r == nullptr || r == &SODummy) return nullptr;
    return reinterpret_cast<Fn>(r);
}

inline void PutCode(const FilterInstance* in, uint16_t code) {
    if (auto f = Routine<SoRtnPutCodeFn>(in, kIdPutCode)) f(code, in->user1, in->user2);
}
// An unregistered break routine answers "end the call", so no read loop can spin.
inline uint16_t PutBreak(const FilterInstance* in, uint16_t code) {
    if (auto f = Routine<SoRtnPutBreakFn>(in, kIdPutBreak)) return f(code, kZero, in->user1, in->user2);
    return PNGF_BREAK_STOP;
}
inline void SectionKind(const FilterInstance* in) {
    if (auto f = Routine<SoRtnSectionKindFn>(in, kIdSectionKind)) f(kSectionKindImage, kZero, kZero, in->user1, in->user2);
}
inline void BailOut(const FilterInstance* in) {
    if (auto f = Routine<SoRtnBailOutFn>(in, kIdBailOut)) f(kBailOutCode, in->user1, in->user2);
}
inline void PutBitmapHeader(const FilterInstance* in, const BitmapHeader* h) {
    if (auto f = Routine<SoRtnPutBitmapHeaderFn>(in, kIdPutBitmapHeader)) f(h, in->user1, in->user2);
}
inline void NoArgs(const FilterInstance* in, int16_t id) {
    if (auto f = Routine<SoRtnNoArgsFn>(in, id)) f(in->user1, in->user2);
}
inline void BeginPalette(const FilterInstance* in) { NoArgs(in, kIdBeginPalette); }
inline void EndPalette(const FilterInstance* in) { NoArgs(in, kIdEndPalette); }
inline void BeginTransparencyPalette(const FilterInstance* in) { NoArgs(in, kIdBeginTransparencyPalette); }
inline void EndTransparencyPalette(const FilterInstance* in) { NoArgs(in, kIdEndTransparencyPalette); }
inline void PutPaletteEntry(const FilterInstance* in, uint32_t r, uint32_t g, uint32_t b) {
    if (auto f = Routine<SoRtnPutPaletteEntryFn>(in, kIdPutPaletteEntry)) f(r, g, b, in->user1, in->user2);
}
inline void PutTransparencyEntry(const FilterInstance* in, uint32_t t) {
    if (auto f = Routine<SoRtnPutTransparencyEntryFn>(in, kIdPutTransparencyEntry))
        f(t, t, t, in->user1, in->user2);
}
inline void PutScanLine(const FilterInstance* in, const uint8_t* row) {
    if (auto f = Routine<SoRtnPutScanLineFn>(in, kIdPutScanLine)) f(row, in->user1, in->user2);
}
inline void PutAlphaScanLine(const FilterInstance* in, const uint8_t* row, const uint8_t* alpha,
                             uint32_t format) {
    if (auto f = Routine<SoRtnPutAlphaScanLineFn>(in, kIdPutAlphaScanLine))
        f(row, alpha, format, in->user1, in->user2);
}
inline void BeginTag(const FilterInstance* in, uint32_t tag, uint32_t id, const uint32_t* value) {
    if (auto f = Routine<SoRtnBeginTagFn>(in, kIdBeginTag)) f(tag, id, value, in->user1, in->user2);
}
inline void EndTag(const FilterInstance* in, uint32_t tag, uint32_t id) {
    if (auto f = Routine<SoRtnEndTagFn>(in, kIdEndTag)) f(tag, id, in->user1, in->user2);
}
inline void PutPropertyHeader(const FilterInstance* in, uint32_t propertyId) {
    if (auto f = Routine<SoRtnPutPropertyHeaderFn>(in, kIdPutPropertyHeader))
        f(kPropertyHeaderKind, kZero, propertyId, in->user1, in->user2);
}
inline void PutPropertyValue(const FilterInstance* in, uint16_t count, const uint32_t* value) {
    if (auto f = Routine<SoRtnPutPropertyValueFn>(in, kIdPutPropertyValue))
        f(count, kZero, value, in->user1, in->user2);
}
inline void BeginEmbeddedData(const FilterInstance* in, uint32_t* handle) {
    if (auto f = Routine<SoRtnBeginEmbeddedDataFn>(in, kIdBeginEmbeddedData)) f(handle, in->user1, in->user2);
}
inline void PutEmbeddedDataInfo(const FilterInstance* in, uint32_t item, uint32_t a, uint32_t b, uint32_t c) {
    if (auto f = Routine<SoRtnPutEmbeddedDataInfoFn>(in, kIdPutEmbeddedDataInfo))
        f(item, a, b, c, in->user1, in->user2);
}
inline void EndEmbeddedData(const FilterInstance* in, uint32_t handle) {
    if (auto f = Routine<SoRtnEndEmbeddedDataFn>(in, kIdEndEmbeddedData)) f(handle, 0, in->user1, in->user2);
}
inline void PutChars(const FilterInstance* in, const uint16_t* units, uint32_t count, uint32_t charset) {
    if (auto f = Routine<SoRtnPutCharsFn>(in, kIdPutChars)) f(units, count, charset, in->user1, in->user2);
}
inline void SectionStart(const FilterInstance* in) {
    if (auto f = Routine<SoRtnSectionStartFn>(in, kIdSectionStart)) f(kSectionStartFlags, in->user1, in->user2);
}

}  // namespace hostcall

// Host stream calls: small wrappers so call sites read like the algorithms.
namespace io {
// A host operation that failed: neither success nor the end of the data. A stream that
// ends is a short file, which the format reads as it can; a failure means bytes that
// are there did not come, and is told.
inline bool Failed(int32_t status) { return status != kIoOk && status != kIoEnd; }

// Every read of the filter goes through here: a host that reports more bytes than
// were asked must not widen what the filter trusts.
inline int32_t Read(HostIo* s, void* buf, uint32_t count, uint32_t* delivered) {
    *delivered = 0;
    const int32_t status = s->read(s, buf, count, delivered);
    if (*delivered > count) *delivered = count;
    return status;
}
// A fixed-size read: a stream may deliver fewer bytes than asked (a pipe, an archive
// member), so it is asked again for the rest until all came, a read failed, or a read
// delivered nothing; only then does a short count mean the end. A stream that
// delivers whole blocks sees exactly one read. Each repeat advances, so there are at
// most `count` reads.
//
// The status is the last read's, except that an end met with nothing on a repeat
// reads as the short read before it: a file that ends inside a header gives what
// the one read of a whole-block host gives there.
inline int32_t ReadFull(HostIo* s, void* buf, uint32_t count, uint32_t* delivered) {
    *delivered = 0;
    auto* out = static_cast<uint8_t*>(buf);
    for (bool repeat = false;; repeat = true) {
        const uint32_t want = count - *delivered;
        uint32_t got = 0;
        const int32_t status = Read(s, out + *delivered, want, &got);
        *delivered += got;
        if (repeat && status == kIoEnd && got == 0) return kIoOk;
        if (status != kIoOk || got == 0 || *delivered == count) return status;
    }
}
inline int32_t Seek(HostIo* s, uint16_t mode, int32_t offset) { return s->seek(s, mode, offset); }
inline int32_t Tell(HostIo* s, uint32_t* position) {
    *position = 0;
    return s->tell(s, position);
}
inline int32_t Close(HostIo* s) { return s->close(s); }

// A stream derived from `from` (a range of it, or its data decompressed), through the
// slot of the stream that makes it; the host's status comes back. A failed open, or a
// stream without the slot, leaves no handle, whatever the host wrote.
constexpr uint32_t kOpenDerivedOne = 1;
inline int32_t OpenDerived(HostIo* from, HostIo** out, uint32_t kind, void* params) {
    HostIo* made = nullptr;
    const int32_t status = from->openDerived ? from->openDerived(&made, kind, params, kOpenDerivedOne) : kIoBadLength;
    *out = status == kIoOk ? made : nullptr;
    return status;
}
}  // namespace io
