/*
 * Takes one stream through the filter's entry points and reports each call to the hooks before and
 * after it. With a session, open, read and close go through that session; without one they go
 * straight to api_. The section, tell, seek and data calls use api_ in both cases. Open sets the
 * io_ that the later calls pass on, and Reread depends on records that ReadRows saved.
 */
#include "host/drive_rows.h"

#include <utility>

RowDriver::RowDriver(Session& session, RowHooks h)
    : hooks(std::move(h)), api_(session.api), instance_(session.instance), session_(&session), io_(session.io) {}

RowDriver::RowDriver(const FilterApi& api, FilterInstance* instance, RowHooks h)
    : hooks(std::move(h)), api_(api), instance_(instance) {}

void RowDriver::Note(const char* name, bool done, int64_t call, bool hasResult, uint32_t result) const {
    if (hooks.onEntry) hooks.onEntry(EntryNote{name, done, hasResult, result, call});
}

// With neither a hook nor a session the count stays 0, so every read looks empty and untilNoRow
// ends the loop as soon as minCalls allows.
uint64_t RowDriver::Rows() const {
    if (hooks.rowCount) return hooks.rowCount();
    return session_ ? session_->host.rowCount : 0;
}

uint16_t RowDriver::ReadCall() { return session_ ? session_->Read() : api_.streamRead(io_, instance_); }

uint16_t RowDriver::Open(HostIo* io, uint32_t fileFlags, uint64_t optionHandle) {
    io_ = io;
    Note("VwStreamOpen", false);
    if (session_) {
        openStatus = session_->Open(io, fileFlags, optionHandle);
    } else {
        info_ = HostFileInfo{};
        info_.flags = fileFlags;
        // info_ and extension_ are members, so the pointers handed over here stay valid after Open
        // returns, for as long as the driver lives.
        extension_[3] = optionHandle;
        info_.extension = optionHandle ? extension_ : nullptr;
        openStatus = api_.streamOpen(io, kInterfaceVersion, nullptr, &info_, instance_);
    }
    Note("VwStreamOpen", true, -1, true, openStatus);
    return openStatus;
}

uint16_t RowDriver::Section() {
    Note("VwStreamSection", false);
    sectionStatus = api_.streamSection(io_, instance_);
    Note("VwStreamSection", true, -1, true, sectionStatus);
    return sectionStatus;
}

uint64_t RowDriver::ReadRows(const RowsLoop& loop) {
    uint64_t made = 0;
    while (made < loop.maxCalls) {
        const uint64_t call = readCalls;
        const uint64_t before = Rows();
        // Tested only between calls, so the last call may overshoot: with a limit of 100 and 40
        // rows a call, reading stops after three calls at 120.
        if (before >= loop.rowLimit) break;
        // Taken before the read, the record marks where this call starts. saved[k] belongs to read
        // call k only if every earlier ReadRows on this driver saved records too.
        if (loop.saveRecords) {
            Note("VwStreamTell", false, call);
            const uint16_t told = api_.streamTell(io_, instance_);
            Note("VwStreamTell", true, call, true, told);
            SaveRecord rec{};
            Note("VwGetData", false, call);
            api_.getData(&rec, instance_);
            Note("VwGetData", true, call);
            saved.push_back(rec);
        }
        if (hooks.beforeRead) hooks.beforeRead(call);
        Note("VwStreamRead", false, call);
        const uint16_t status = ReadCall();
        Note("VwStreamRead", true, call, true, status);
        ++readCalls;
        ++made;
        const uint64_t after = Rows();
        if (hooks.afterRead && !hooks.afterRead(ReadCallDone{call, status, before, after})) break;
        // `made` counts this loop's calls, not readCalls: with minCalls 3, an empty first or
        // second call does not stop it.
        if (loop.untilNoRow && after == before && made >= loop.minCalls) break;
    }
    return made;
}

// `call` must be below saved.size(). The record has to be restored before the seek, which takes no
// position of its own. The repeated read changes neither readCalls nor `saved`, and afterRead is
// not called.
uint16_t RowDriver::Reread(size_t call) {
    const auto k = static_cast<int64_t>(call);
    Note("VwSetData", false, k);
    api_.setData(&saved[call], instance_);
    Note("VwSetData", true, k);
    Note("VwStreamSeek", false, k);
    const uint16_t sought = api_.streamSeek(io_, instance_);
    Note("VwStreamSeek", true, k, true, sought);
    Note("VwStreamRead", false, k);
    const uint16_t status = ReadCall();
    Note("VwStreamRead", true, k, true, status);
    return status;
}

void RowDriver::Close() {
    Note("VwStreamClose", false);
    if (session_)
        session_->Close();
    else
        api_.streamClose(io_, instance_);
    Note("VwStreamClose", true);
}

void RowDriver::Run(HostIo* io, const StreamDrive& drive) {
    if (Open(io, drive.fileFlags, drive.optionHandle) == kStatusOk) {
        for (uint32_t k = 0; k < drive.sections; ++k)
            if (Section() != kStatusOk) break;
        const bool read = hooks.afterSection ? hooks.afterSection(sectionStatus) : true;
        if (sectionStatus == kStatusOk && read) {
            ReadRows(drive.rows);
            if (hooks.afterRows) hooks.afterRows();
        }
    }
    // Close runs on every path, even after a failed open or section.
    Close();
}
