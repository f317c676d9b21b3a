// Decoding through the filter and writing the image, one output per input, by
// several jobs at once for a batch. Each job has its own filter instance; messages
// come in input order whatever order the jobs finish in.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/inflate_pool.h"
#include "tools/assembly.h"
#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/input_run.h"
#include "tools/output_file.h"
#include "tools/output_plan.h"

namespace {

struct FileResult {
    int code = kExitDecoded;
    Verdict verdict = Verdict::Decoded;
    std::string message;
};

FileResult DecodeOne(const OutputTarget& target, const Options& options, FilterDriver& driver) {
    const FileFacts facts = ReadFileFacts(target.input);
    RgbaAssembly assembly(facts.haveIhdr ? facts.bitDepth : 0, options.maxPixels);
    std::string setupError;
    DriveHooks hooks;
    hooks.onEvent = [&](const Event& e, Phase phase) {
        if (phase != Phase::Resume) assembly.OnEvent(e);  // the repeated call's rows are checked, not drawn
    };
    hooks.onImageStart = [&](const BitmapHeader&) { return assembly.Ready(&setupError); };
    const FileOutcome out = RunInput(driver, target.input, facts, SettingsFrom(options), hooks);
    FileResult r{out.exitCode, out.verdict, out.stoppedByHook && !setupError.empty() ? setupError : out.message};
    if (out.rows > 0 && (out.verdict == Verdict::Decoded || out.verdict == Verdict::Partial)) {
        std::string error;
        if (!WriteImage(target.output, target.format, assembly.View(out.rows), &error)) {
            r.code = WorseExit(r.code, kExitUsage);
            if (!r.message.empty()) r.message += "; ";
            r.message += error;
        }
    }
    return r;
}

class Progress {
public:
    explicit Progress(size_t total) : total_(total), on_(total > 1 && isatty(STDERR_FILENO)) {}
    void Show(size_t done, const std::string& path) {
        if (!on_) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total_, path.c_str());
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

uint32_t JobCount(const Options& options) {
    uint32_t jobs = options.jobs;
    if (jobs == 0) jobs = options.inputs.size() > 1 ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    return static_cast<uint32_t>(std::min<size_t>(jobs, options.inputs.size()));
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
            board->Put(i, {kExitUsage, Verdict::IoError, "cannot load the filter: " + error});
        return;
    }
    if (!driver) driver = &own;
    for (size_t i; (i = next->fetch_add(1)) < plan.targets.size();)
        board->Put(i, DecodeOne(plan.targets[i], options, *driver));
}

struct Tally {
    size_t decoded = 0, partial = 0, failed = 0;
    void Add(const FileResult& r) {
        if (r.code == kExitDecoded)
            ++decoded;
        else if (r.verdict == Verdict::Partial && r.code != kExitUsage)
            ++partial;
        else
            ++failed;
    }
};

// Prints each file's problem in input order as its result comes; the run's exit code.
int Report(const OutputPlan& plan, ResultBoard& board) {
    Progress progress(plan.targets.size());
    Tally tally;
    int code = kExitDecoded;
    for (size_t i = 0; i < plan.targets.size(); ++i) {
        const FileResult r = board.Take(i);
        if (r.code != kExitDecoded) {
            progress.Clear();
            PrintProblem(plan.targets[i].input, r.message);
        }
        tally.Add(r);
        code = WorseExit(code, r.code);
        progress.Show(i + 1, plan.targets[i].input);
    }
    progress.Clear();
    if (plan.targets.size() > 1)
        std::fprintf(stderr, "pnghost: %zu decoded, %zu short, %zu failed\n", tally.decoded, tally.partial,
                     tally.failed);
    return code;
}

}  // namespace

int RunDecode(const Options& options, FilterDriver& driver) {
    OutputPlan plan;
    std::string error;
    if (!PlanOutputs(options, &plan, &error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!MakeOutputFolder(plan, &error)) {
        std::fprintf(stderr, "pnghost: %s\n", error.c_str());
        return kExitUsage;
    }
    NoteOutputFileMode();
    const uint32_t jobs = JobCount(options);
    ResultBoard board(plan.targets.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // The first job drives the instance already loaded; each other job loads its own.
    for (uint32_t j = 0; j < jobs; ++j)
        workers.emplace_back(Work, std::cref(plan), std::cref(options), j == 0 ? &driver : nullptr, &next, &board);
    const int code = Report(plan, board);
    for (std::thread& w : workers) w.join();
    return code;
}
