// Decoding through the filter and writing the image, one output per input, by
// several jobs at once for a batch. Each job has its own filter instance; messages
// come in input order whatever order the jobs finish in.
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/inflate_pool.h"
#include "tools/assembly.h"
#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/input_run.h"
#include "tools/output_file.h"
#include "tools/output_plan.h"
#include "tools/temp_files.h"

namespace {

struct FileResult {
    int code = kExitDecoded;
    Verdict verdict = Verdict::Decoded;
    std::string message;
    std::vector<Damage> damage;  // pnghost's own findings
};

FileResult DecodeOne(const OutputTarget& target, const Options& options, FilterDriver& driver) {
    InputBytes input(target.input);
    FileFacts facts = ReadFileFacts(&input, StdinLimit(options.maxPixels), target.inputSeen ? &target.inputStat : nullptr);
    ImageOutput output(target.output, target.format, options.sync, target.outputLooked ? &target.outputSeen : nullptr);
    RgbaAssembly assembly(facts.haveIhdr ? facts.ihdr.bitDepth : 0, options.maxPixels, &output);
    std::string setupError;
    bool outputFailed = false;
    DriveHooks hooks;
    hooks.onEvent = [&](const Event& e, Phase phase) {
        if (phase != Phase::Resume) assembly.OnEvent(e);  // the repeated call's rows are checked, not drawn
    };
    // The output opens when the header comes: a file the filter refuses makes none.
    hooks.onImageStart = [&](const BitmapHeader&) {
        if (!assembly.Ready(&setupError)) return false;
        outputFailed = !output.Start(assembly.width(), assembly.height(), &setupError);
        return !outputFailed;
    };
    const FileOutcome out = RunInput(driver, input, &facts, SettingsFrom(options), hooks, options.strict);
    FileResult r{out.exitCode, out.verdict, out.stoppedByHook && !setupError.empty() ? setupError : out.message,
                 std::move(facts.damage)};
    if (outputFailed) {
        r.code = kExitUsage;
        r.verdict = Verdict::IoError;
    }
    if (out.rows > 0 && (out.verdict == Verdict::Decoded || out.verdict == Verdict::Partial)) {
        std::string error;
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(out.rows, out.header.height));
        if (!output.Commit(rows, &error)) {
            r.code = WorseExit(r.code, kExitUsage);
            if (!r.message.empty()) r.message += "; ";
            r.message += error;
        }
    } else {
        output.Abort();
    }
    return r;
}

// Columns of the terminal on stderr, 0 when unknown.
unsigned TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

// A terminal that takes cursor controls: TERM set, and not "dumb".
bool ProgressTerminal() {
    if (!isatty(STDERR_FILENO)) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

// The line cut to `columns` - 1 characters (UTF-8 counted by character), so that it
// never wraps and the next \r returns to its start.
std::string CutToWidth(const std::string& line, unsigned columns) {
    if (columns == 0) return line;
    size_t shown = 0, i = 0;
    for (; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (shown == columns - 1) break;
        ++shown;
    }
    return line.substr(0, i);
}

class Progress {
public:
    Progress(size_t total, bool wanted) : total_(total), on_(wanted && total > 1 && ProgressTerminal()) {}
    void Show(size_t done, const std::string& path) {
        if (!on_) return;
        std::string line(1, '[');  // appended, not "[" + ...: GCC 12 at -O3 warns of an overlap there
        line += std::to_string(done) + "/" + std::to_string(total_) + "] " + path;
        std::fprintf(stderr, "\r\033[K%s", CutToWidth(line, TerminalColumns()).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Before any other line goes to stderr.
    void Clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
};

// Results land in their input's slot; the reporter takes them in input order.
class ResultBoard {
public:
    explicit ResultBoard(size_t n) : results_(n), ready_(n, false) {}
    void Put(size_t i, FileResult r) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            results_[i] = std::move(r);
            ready_[i] = true;
        }
        changed_.notify_all();
    }
    FileResult Take(size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_[i]; });
        return std::move(results_[i]);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileResult> results_;
    std::vector<bool> ready_;
};

// The CPUs this process may run on (its affinity mask), at least 1.
uint32_t UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Memory the system can give without swapping (MemAvailable), 0 when unknown.
uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

// What one job may hold at most, its input's bytes aside (README, Resource bounds):
// per pixel of its cap, 4 bytes of the decoded image and at most 23 of the rows being
// read, which only an image of a few very wide rows makes large (the filter keeps
// several rows of the file at once, 8 bytes a pixel at 16-bit RGBA, and pnghost a
// copy of each it delivers); the image data inflated in one go; and a fixed part,
// most of it the filter's row cache and libpng's rows.
constexpr uint64_t kJobBytesPerPixel = 27;
constexpr uint64_t kJobFixedBytes = uint64_t{80} << 20;

uint64_t MemoryPerJob(const Options& options) {
    const uint64_t perPixel = options.maxPixels > UINT64_MAX / kJobBytesPerPixel
                                  ? UINT64_MAX
                                  : options.maxPixels * kJobBytesPerPixel;
    const uint64_t budget = std::min(options.inflateBudget, UINT64_MAX - kJobFixedBytes) + kJobFixedBytes;
    return perPixel > UINT64_MAX - budget ? UINT64_MAX : perPixel + budget;
}

uint32_t JobCount(const Options& options) {
    uint32_t jobs = options.jobs;
    if (jobs == 0 && options.inputs.size() > 1) {
        jobs = UsableCpus();
        const uint64_t available = AvailableMemory(), perJob = MemoryPerJob(options);
        if (available != 0 && perJob != 0) jobs = static_cast<uint32_t>(std::clamp<uint64_t>(available / perJob, 1, jobs));
    }
    return static_cast<uint32_t>(std::clamp<size_t>(jobs, 1, options.inputs.size()));
}

// One job: its own driver (instance, host, streams) and pool of inflate buffers,
// taking the next input until none is left.
void Work(const OutputPlan& plan, const Options& options, FilterDriver* shared, std::atomic<size_t>* next,
          ResultBoard* board) {
    InflatePool pool;
    InflatePoolScope poolBound(&pool);
    FilterDriver own;
    FilterDriver* driver = shared;
    std::string error;
    if (!driver && !own.Load(options.filterPath, &error)) {
        for (size_t i; (i = next->fetch_add(1)) < plan.targets.size();)
            board->Put(i, {kExitUsage, Verdict::IoError, "cannot load the filter: " + error, {}});
        return;
    }
    if (!driver) driver = &own;
    for (size_t i; (i = next->fetch_add(1)) < plan.targets.size();)
        board->Put(i, DecodeOne(plan.targets[i], options, *driver));
}

// Each file's findings and problem in input order, the progress line and the
// summary; the run's exit code.
class Reporter {
public:
    Reporter(const OutputPlan& plan, const Options& options)
        : plan_(plan), options_(options), progress_(plan.targets.size(), options.progress) {}

    void Take(size_t i, const FileResult& r) {
        if (r.code != kExitDecoded || !r.damage.empty()) progress_.Clear();
        PrintDamage(plan_.targets[i].input, r.damage);
        if (r.code != kExitDecoded) PrintProblem(plan_.targets[i].input, r.message);
        if (r.verdict == Verdict::Decoded && r.code != kExitUsage)
            ++decoded_;
        else if (r.verdict == Verdict::Partial && r.code != kExitUsage)
            ++partial_;
        else
            ++failed_;
        if (!r.damage.empty()) ++damaged_;
        code_ = WorseExit(code_, r.code);
        progress_.Show(i + 1, plan_.targets[i].input);
    }
    int End() {
        progress_.Clear();
        if (plan_.targets.size() > 1 && !options_.quiet) {
            std::fprintf(stderr, "pnghost: %zu decoded, %zu short, %zu failed", decoded_, partial_, failed_);
            if (damaged_) std::fprintf(stderr, "; %zu damaged", damaged_);
            std::fprintf(stderr, "\n");
        }
        return code_;
    }

private:
    const OutputPlan& plan_;
    const Options& options_;
    Progress progress_;
    size_t decoded_ = 0, partial_ = 0, failed_ = 0, damaged_ = 0;
    int code_ = kExitDecoded;
};

}  // namespace

bool CheckDecode(const Options& o, std::string* error) {
    auto fail = [error](const char* message) {
        *error = message;
        return false;
    };
    if (o.inputs.empty()) return fail("decode needs at least one input file");
    if (!o.outputGiven) return fail("decode needs -o OUT");
    if (o.output == kStdoutName && o.inputs.size() > 1) return fail("-o - takes one input; give a folder for several");
    for (const std::string& in : o.inputs)
        if (in == kStdinName && o.inputs.size() > 1)
            return fail("- (standard input) has no name to give its output; decode it alone to -o FILE or -o -");
    return true;
}

int RunDecode(const Options& options, FilterDriver& driver) {
    OutputPlan plan;
    std::string error;
    if (!PlanOutputs(options, &plan, &error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        return kExitUsage;
    }
    const uint32_t jobs = JobCount(options);
    RemoveTemporariesOnSignals(jobs);
    if (!MakeOutputFolder(plan, &error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        return kExitUsage;
    }
    NoteOutputFileMode();
    Reporter reporter(plan, options);
    if (jobs == 1) {
        // One job is this thread (its pool bound in main): no hand-off between
        // threads, each file told as it ends.
        for (size_t i = 0; i < plan.targets.size(); ++i) reporter.Take(i, DecodeOne(plan.targets[i], options, driver));
    } else {
        ResultBoard board(plan.targets.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        // The first job drives the instance already loaded; each other job loads its own.
        for (uint32_t j = 0; j < jobs; ++j)
            workers.emplace_back(Work, std::cref(plan), std::cref(options), j == 0 ? &driver : nullptr, &next, &board);
        for (size_t i = 0; i < plan.targets.size(); ++i) reporter.Take(i, board.Take(i));
        for (std::thread& w : workers) w.join();
    }
    int code = reporter.End();
    if (options.sync && !SyncOutputs(&error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        code = WorseExit(code, kExitUsage);
    }
    return code;
}
