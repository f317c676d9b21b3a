// Drives the filter through one file after another, in the order every host must
// keep: open, section, reads, close, on one instance for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/filter_api.h"
#include "host/recording_host.h"

struct DriveSettings {
    uint32_t rowsPerCall = 0;
    bool breakAfterSection = false;
    bool resumeCheck = false;
    uint64_t maxPixels = uint64_t{1} << 28;
    uint32_t fileFlags = 0;  // HostFileInfo flags: the XMP mode
};

// Which entry point a host call came from.
enum class Phase { Section, Read, Resume };
const char* PhaseName(Phase p);

// EntryNote: host/drive_rows.h, the drive loop pnghost reads every file with.

struct DriveHooks {
    std::function<void(const Event&, Phase)> onEvent;
    std::function<void(const EntryNote&)> onEntry;
    // Called once the header is known and the image will be read; false stops the file.
    std::function<bool(const BitmapHeader&)> onImageStart;
};

struct BailOutNote {
    Phase phase;
    int64_t readCall;  // -1 outside VwStreamRead
    uint32_t code;
};

struct ResumeResult {
    bool ran = false;
    bool matched = false;
    uint32_t call = 0;          // the read call that was repeated
    uint64_t firstRow = 0;      // its first row
    uint64_t rowsFirst = 0;     // rows it delivered the first time
    uint64_t rowsSecond = 0;    // and the second time
};

enum class Verdict { Decoded, Partial, NotDecoded, IoError };

struct FileOutcome {
    std::string path;
    bool streamOpened = false;
    bool openCalled = false;
    uint16_t openStatus = 0;
    bool sectionCalled = false;
    uint16_t sectionStatus = 0;
    bool haveHeader = false;
    BitmapHeader header{};
    uint32_t readCalls = 0;
    uint64_t rows = 0;
    bool endOfRowsSeen = false;  // a break code 2 came in the reading
    bool stoppedByHook = false;
    bool overPixelCap = false;
    std::vector<BailOutNote> bailOuts;
    ResumeResult resume;
    uint64_t inflatedBytes = 0;  // the image data the host inflated, repeats included

    Verdict verdict = Verdict::NotDecoded;
    int exitCode = 0;
    std::string message;  // why the file is not fully decoded; empty when it is
};
const char* VerdictName(Verdict v);

class FilterDriver {
public:
    FilterDriver() = default;
    ~FilterDriver();
    FilterDriver(const FilterDriver&) = delete;
    FilterDriver& operator=(const FilterDriver&) = delete;

    // dlopen the filter and get its entry table; path empty: next to the executable.
    bool Load(const std::string& path, std::string* error);
    const FilterApi& api() const { return api_; }
    // The user words every host call should carry back.
    uint64_t UserWord1() const { return session_ ? reinterpret_cast<uint64_t>(&session_->host) : 0; }
    uint64_t UserWord2() const { return RecordingHost::kUser2; }

    // One file through the filter from `io` (null: it could not be opened, errno
    // says why), which the driver closes; `path` names it in the outcome.
    FileOutcome Run(const std::string& path, HostIo* io, const DriveSettings& settings, const DriveHooks& hooks);
    // VwFreeProc; no file can be run after it.
    void Finish() { session_.reset(); }

private:
    bool StartSession(std::string* error);
    void Judge(FileOutcome* out) const;

    FilterApi api_;
    std::unique_ptr<Session> session_;
};

std::string DefaultFilterPath();
