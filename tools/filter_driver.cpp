#include "tools/filter_driver.h"

#include <unistd.h>

#include <cstring>

#include "host/option_store.h"
#include "host/streams.h"
#include "tools/exit_codes.h"

namespace {

bool IsRow(const Event& e) { return e.rtn == Rtn::PutScanLine || e.rtn == Rtn::PutAlphaScanLine; }

// Order-sensitive digest of the rows of one read call, to compare a repeated call.
struct RowDigest {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const std::vector<uint8_t>& bytes) {
        Mix(bytes.size());
        for (uint8_t b : bytes) {
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    void Mix(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
};

struct CallRecord {
    uint64_t firstRow = 0;
    uint64_t rows = 0;
    uint64_t digest = 0;
};

std::string StatusText(uint16_t status) {
    switch (status) {
        case kStatusBadStream: return "not an acceptable PNG stream";
        case kStatusNoMemory: return "out of memory";
        case kStatusBadCompression: return "unsupported compression method";
        default: return "failed";
    }
}

}  // namespace

const char* PhaseName(Phase p) {
    switch (p) {
        case Phase::Section: return "section";
        case Phase::Read: return "read";
        case Phase::Resume: return "resume";
    }
    return "?";
}

const char* VerdictName(Verdict v) {
    switch (v) {
        case Verdict::Decoded: return "decoded";
        case Verdict::Partial: return "partial";
        case Verdict::NotDecoded: return "not-decoded";
        case Verdict::IoError: return "io-error";
    }
    return "?";
}

// The filter next to the executable (a build tree), else the installed one at
// PNGF_FILTER_INSTALLED from the executable's folder (bin/../lib/libpngfilter.so.1 in
// an install prefix, wherever the prefix was moved).
std::string DefaultFilterPath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "libpngfilter.so";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/') + 1);
    const std::string beside = dir + "libpngfilter.so";
#ifdef PNGF_FILTER_INSTALLED
    if (access(beside.c_str(), F_OK) != 0) {
        const std::string installed = dir + PNGF_FILTER_INSTALLED;
        if (access(installed.c_str(), F_OK) == 0) return installed;
    }
#endif
    return beside;
}

FilterDriver::~FilterDriver() {
    session_.reset();  // VwFreeProc before the library goes
    UnloadFilterApi(&api_);
}

bool FilterDriver::Load(const std::string& path, std::string* error) {
    std::string p = path.empty() ? DefaultFilterPath() : path;
    if (!LoadFilterApi(p, &api_, error)) return false;
    const void* needed[] = {
        reinterpret_cast<const void*>(api_.streamOpen), reinterpret_cast<const void*>(api_.streamSection),
        reinterpret_cast<const void*>(api_.streamRead), reinterpret_cast<const void*>(api_.streamTell),
        reinterpret_cast<const void*>(api_.streamSeek), reinterpret_cast<const void*>(api_.getInfo),
        reinterpret_cast<const void*>(api_.getData),    reinterpret_cast<const void*>(api_.setData),
        reinterpret_cast<const void*>(api_.localUp),    reinterpret_cast<const void*>(api_.allocProc),
        reinterpret_cast<const void*>(api_.freeProc),   reinterpret_cast<const void*>(api_.setUser),
        reinterpret_cast<const void*>(api_.setSoRtn),   reinterpret_cast<const void*>(api_.streamClose),
    };
    for (const void* f : needed)
        if (!f) {
            *error = p + ": the entry table lacks an entry point";
            UnloadFilterApi(&api_);
            return false;
        }
    return StartSession(error);
}

bool FilterDriver::StartSession(std::string* error) {
    if (session_) return true;
    // Session: VwAllocProc, VwLocalUp, VwSetSoRtn for every routine, VwSetUser.
    session_ = std::make_unique<Session>(api_);
    if (!session_->instance) {
        session_.reset();
        *error = "the filter could not allocate an instance";
        return false;
    }
    session_->host.keepEvents = false;
    return true;
}

FileOutcome FilterDriver::Run(const std::string& path, HostIo* io, const DriveSettings& settings,
                              const DriveHooks& hooks) {
    FileOutcome out;
    out.path = path;
    if (!session_) {
        if (io) CloseBaseStream(io);
        out.verdict = Verdict::IoError;
        out.exitCode = kExitUsage;
        out.message = "the filter instance is gone";
        return out;
    }
    if (!io) {
        out.verdict = Verdict::IoError;
        out.exitCode = kExitUsage;
        out.message = std::string("cannot open: ") + std::strerror(errno);
        return out;
    }
    out.streamOpened = true;

    Session& s = *session_;
    s.host.Clear();
    s.host.rowsPerCall = settings.rowsPerCall;
    phase_ = Phase::Section;
    readCall_ = -1;
    s.host.onEvent = [&](const Event& e) {
        if (e.rtn == Rtn::BailOut) out.bailOuts.push_back({phase_, readCall_, e.a[0]});
        if (hooks.onEvent) hooks.onEvent(e, phase_);
    };
    OptionStore options{};
    uint64_t optionHandle = 0;
    if (settings.breakAfterSection) {
        SetOption(&options, kHostOptionBreakAfterSection, 1);
        optionHandle = OptionHandleOf(&options);
    }

    // The reading: rows and their digest per call, for a repeated call to compare.
    std::vector<CallRecord> calls;
    RowDigest digest;
    bool inResume = false;
    uint64_t resumeRows = 0;
    bool breakTwo = false;
    const auto outer = s.host.onEvent;
    // The driver's own view of each event while rows are read, before the caller's.
    auto reading = [&](const Event& e) {
        if (IsRow(e)) {
            if (inResume) {
                ++resumeRows;
            } else {
                ++out.rows;
                if (!calls.empty()) ++calls.back().rows;
            }
            if (settings.resumeCheck) {
                digest.Add(e.row);
                digest.Add(e.alpha);
            }
        }
        if (e.rtn == Rtn::PutBreak && e.a[0] == kBreakNoMoreRows) breakTwo = true;
        outer(e);
    };

    StreamDrive sd;
    sd.fileFlags = settings.fileFlags;
    sd.optionHandle = optionHandle;
    sd.rows.saveRecords = settings.resumeCheck;

    RowHooks drive;
    drive.onEntry = hooks.onEntry;
    drive.rowCount = [&] { return out.rows; };
    drive.afterSection = [&](uint16_t status) {
        out.sectionCalled = true;
        out.sectionStatus = status;
        out.haveHeader = s.host.haveHeader;
        out.header = s.host.header;
        if (status != kStatusOk || !out.haveHeader) return false;
        const uint64_t pixels = uint64_t{out.header.width} * out.header.height;
        if (pixels > settings.maxPixels) {
            out.overPixelCap = true;
            return false;
        }
        if (hooks.onImageStart && !hooks.onImageStart(out.header)) {
            out.stoppedByHook = true;
            return false;
        }
        // Each call that goes on delivers a row, so height + 1 calls bound the loop;
        // the filter refuses calls past its own limit long before that for tall
        // images. A call that delivers no row ends the reading.
        sd.rows.rowLimit = out.header.height;
        sd.rows.maxCalls = uint64_t{out.header.height} + 1;
        phase_ = Phase::Read;
        s.host.onEvent = reading;
        return true;
    };
    drive.beforeRead = [&](uint64_t call) {
        CallRecord rec;
        rec.firstRow = out.rows;
        calls.push_back(rec);
        digest = RowDigest{};
        readCall_ = static_cast<int64_t>(call);
    };
    drive.afterRead = [&](const ReadCallDone&) {
        calls.back().digest = digest.h;
        return true;
    };
    RowDriver driver(s);
    drive.afterRows = [&] {
        out.readCalls = static_cast<uint32_t>(driver.readCalls);
        out.endOfRowsSeen = breakTwo;
        if (settings.resumeCheck) {
            // The middle call that delivered rows, read again from its saved record.
            std::vector<size_t> productive;
            for (size_t k = 0; k < calls.size(); ++k)
                if (calls[k].rows) productive.push_back(k);
            if (!productive.empty()) {
                const uint32_t k = static_cast<uint32_t>(productive[productive.size() / 2]);
                const CallRecord& rec = calls[k];
                ResumeResult& rr = out.resume;
                rr.ran = true;
                rr.call = k;
                rr.firstRow = rec.firstRow;
                rr.rowsFirst = rec.rows;
                inResume = true;
                phase_ = Phase::Resume;
                readCall_ = k;
                digest = RowDigest{};
                driver.Reread(k);
                rr.rowsSecond = resumeRows;
                rr.matched = resumeRows == rec.rows && digest.h == rec.digest;
            }
        }
        s.host.onEvent = outer;
        phase_ = Phase::Section;
        readCall_ = -1;
    };
    driver.hooks = std::move(drive);

    out.openCalled = true;
    driver.Run(io, sd);
    out.openStatus = driver.openStatus;
    s.host.onEvent = nullptr;
    CloseBaseStream(io);
    Judge(&out);
    return out;
}

void FilterDriver::Judge(FileOutcome* o) const {
    auto fail = [&](Verdict v, int code, std::string message) {
        o->verdict = v;
        o->exitCode = code;
        o->message = std::move(message);
    };
    if (o->openStatus != kStatusOk)
        return fail(Verdict::NotDecoded, kExitNotDecoded,
                    "open status " + std::to_string(o->openStatus) + ": " + StatusText(o->openStatus));
    if (o->sectionStatus != kStatusOk)
        return fail(Verdict::NotDecoded, kExitNotDecoded,
                    "section status " + std::to_string(o->sectionStatus) + ": " + StatusText(o->sectionStatus));
    if (!o->haveHeader) return fail(Verdict::NotDecoded, kExitNotDecoded, "the filter sent no image header");
    const uint64_t pixels = uint64_t{o->header.width} * o->header.height;
    if (o->overPixelCap)
        return fail(Verdict::NotDecoded, kExitNotDecoded,
                    std::to_string(o->header.width) + " x " + std::to_string(o->header.height) + " = " +
                        std::to_string(pixels) + " pixels is over the cap (--max-pixels)");
    if (o->stoppedByHook) return fail(Verdict::NotDecoded, kExitNotDecoded, "the image could not be set up");
    bool readBailOut = false;
    for (const auto& b : o->bailOuts) readBailOut |= b.phase == Phase::Read;
    // A repeated call's bail-outs were met the first time too.
    if (o->rows == 0) {
        if (readBailOut) return fail(Verdict::NotDecoded, kExitNotDecoded, "no row could be read");
        return fail(Verdict::NotDecoded, kExitNotDecoded, "the file has no image data");
    }
    std::string message;
    if (o->rows < o->header.height) {
        message = "short image: " + std::to_string(o->rows) + " of " + std::to_string(o->header.height) +
                  " rows (the image data ended early)";
    }
    for (const auto& b : o->bailOuts) {
        if (b.phase == Phase::Resume) continue;
        if (!message.empty()) message += "; ";
        message += "bail-out " + std::to_string(b.code) + " during " + PhaseName(b.phase);
        if (b.readCall >= 0) message += " call " + std::to_string(b.readCall);
    }
    if (!message.empty()) {
        fail(Verdict::Partial, kExitPartial, message);
    } else {
        o->verdict = Verdict::Decoded;
        o->exitCode = kExitDecoded;
    }
    if (o->resume.ran && !o->resume.matched) {
        if (!o->message.empty()) o->message += "; ";
        o->message += "resume check failed: read call " + std::to_string(o->resume.call) + " (from row " +
                      std::to_string(o->resume.firstRow) + ") delivered " + std::to_string(o->resume.rowsFirst) +
                      " rows the first time and " + std::to_string(o->resume.rowsSecond) +
                      " the second, not the same";
        o->exitCode = WorseExit(o->exitCode, kExitResumeMismatch);
    }
}
