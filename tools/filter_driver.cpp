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

// One file through an open session, in named steps: the stream's options, the
// section and the image check, each read call with its rows and their digest, the
// resume check. Every host call of the file reaches Observe, which reads the phase
// the steps set.
class FileRun {
public:
    FileRun(Session& session, const DriveSettings& settings, const DriveHooks& hooks, FileOutcome* out)
        : s_(session), settings_(settings), hooks_(hooks), out_(*out), driver_(session, StepHooks()) {
        s_.host.Clear();
        s_.host.rowsPerCall = settings.rowsPerCall;
        s_.host.onEvent = [this](const Event& e) { Observe(e); };
        drive_.fileFlags = settings.fileFlags;
        if (settings.breakAfterSection) {
            SetOption(&options_, kHostOptionBreakAfterSection, 1);
            drive_.optionHandle = OptionHandleOf(&options_);
        }
        drive_.rows.saveRecords = settings.resumeCheck;
    }
    ~FileRun() { s_.host.onEvent = nullptr; }
    FileRun(const FileRun&) = delete;
    FileRun& operator=(const FileRun&) = delete;

    // Open, section, the reading and the resume check when the image is to be read, close.
    void Drive(HostIo* io) {
        out_.openCalled = true;
        driver_.Run(io, drive_);
        out_.openStatus = driver_.openStatus;
    }

private:
    RowHooks StepHooks() {
        RowHooks h;
        h.onEntry = hooks_.onEntry;
        h.rowCount = [this] { return out_.rows; };
        h.afterSection = [this](uint16_t status) { return StartReading(status); };
        h.beforeRead = [this](uint64_t call) { StartCall(call); };
        h.afterRead = [this](const ReadCallDone&) { return EndCall(); };
        h.afterRows = [this] { EndReading(); };
        return h;
    }

    // The driver's own view of each host call, before the caller's: while rows are
    // read, they are counted (and digested for the resume check) per call.
    void Observe(const Event& e) {
        if (phase_ != Phase::Section && IsRow(e)) {
            if (phase_ == Phase::Resume) {
                ++resumeRows_;
            } else {
                ++out_.rows;
                if (!calls_.empty()) ++calls_.back().rows;
            }
            if (settings_.resumeCheck) {
                digest_.Add(e.row);
                digest_.Add(e.alpha);
            }
        }
        if (phase_ == Phase::Read && e.rtn == Rtn::PutBreak && e.a[0] == kBreakNoMoreRows) out_.endOfRowsSeen = true;
        if (e.rtn == Rtn::BailOut) out_.bailOuts.push_back({phase_, readCall_, e.a[0]});
        if (hooks_.onEvent) hooks_.onEvent(e, phase_);
    }

    // After the section: the header it sent, and whether the image is to be read.
    bool StartReading(uint16_t status) {
        out_.sectionCalled = true;
        out_.sectionStatus = status;
        out_.haveHeader = s_.host.haveHeader;
        out_.header = s_.host.header;
        if (status != kStatusOk || !out_.haveHeader) return false;
        const uint64_t pixels = uint64_t{out_.header.width} * out_.header.height;
        if (pixels > settings_.maxPixels) {
            out_.overPixelCap = true;
            return false;
        }
        if (hooks_.onImageStart && !hooks_.onImageStart(out_.header)) {
            out_.stoppedByHook = true;
            return false;
        }
        // Each call that goes on delivers a row, so height + 1 calls bound the loop;
        // the filter refuses calls past its own limit long before that for tall
        // images. A call that delivers no row ends the reading.
        drive_.rows.rowLimit = out_.header.height;
        drive_.rows.maxCalls = uint64_t{out_.header.height} + 1;
        phase_ = Phase::Read;
        return true;
    }

    void StartCall(uint64_t call) {
        CallRecord rec;
        rec.firstRow = out_.rows;
        calls_.push_back(rec);
        digest_ = RowDigest{};
        readCall_ = static_cast<int64_t>(call);
    }

    bool EndCall() {
        calls_.back().digest = digest_.h;
        return true;  // the drive's own rules end the reading
    }

    void EndReading() {
        out_.readCalls = static_cast<uint32_t>(driver_.readCalls);
        if (settings_.resumeCheck) CheckResume();
        phase_ = Phase::Section;
        readCall_ = -1;
    }

    // The middle call that delivered rows, read again from its saved record: the same
    // rows must come.
    void CheckResume() {
        std::vector<size_t> productive;
        for (size_t k = 0; k < calls_.size(); ++k)
            if (calls_[k].rows) productive.push_back(k);
        if (productive.empty()) return;
        const uint32_t k = static_cast<uint32_t>(productive[productive.size() / 2]);
        const CallRecord& rec = calls_[k];
        ResumeResult& rr = out_.resume;
        rr.ran = true;
        rr.call = k;
        rr.firstRow = rec.firstRow;
        rr.rowsFirst = rec.rows;
        phase_ = Phase::Resume;
        readCall_ = k;
        digest_ = RowDigest{};
        driver_.Reread(k);
        rr.rowsSecond = resumeRows_;
        rr.matched = resumeRows_ == rec.rows && digest_.h == rec.digest;
    }

    Session& s_;
    const DriveSettings& settings_;
    const DriveHooks& hooks_;
    FileOutcome& out_;
    RowDriver driver_;
    OptionStore options_{};
    StreamDrive drive_;
    std::vector<CallRecord> calls_;  // the rows and digest of each read call
    RowDigest digest_;               // of the call being read
    Phase phase_ = Phase::Section;   // the entry point being called
    int64_t readCall_ = -1;          // its read call, -1 outside VwStreamRead
    uint64_t resumeRows_ = 0;        // rows the repeated call delivered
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
    FileRun(*session_, settings, hooks, &out).Drive(io);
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
