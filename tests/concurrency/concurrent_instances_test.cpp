// Hosts convert many documents at once: instances on different threads, and instances
// taking turns on one thread, must each make exactly the calls of a file decoded
// alone. Run under ThreadSanitizer in CI (PNGF_TSAN), where a shared mutable global
// in the filter or the reference host shows as a race.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/filter_api.h"
#include "host/streams.h"
#include "tests/support/call_record.h"
#include "tests/support/static_api.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;
constexpr int kThreads = 8;
constexpr uint32_t kMaxReadCalls = 4096;

std::vector<std::string> SuitePaths() {
    std::vector<std::string> paths;
    if (DIR* d = opendir(kSuite.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) paths.push_back(kSuite + "/" + n);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Rows per read call for the i-th file, so that row caches and resumed calls are
// exercised across threads too.
uint32_t RowsPerCall(size_t i) { return uint32_t(i % 4) * 2; }

// One file on an instance, stepped one read call at a time; the record holds every
// status and host call, with the host's own user word written as "host".
class FileDecode {
public:
    FileDecode(Session* s, const std::string& path, uint32_t rowsPerCall) : s_(s) {
        io_ = OpenFileStream(path);
        if (!io_) {
            record_ = "no stream\n";
            done_ = true;
            return;
        }
        s_->host.Clear();
        s_->host.rowsPerCall = rowsPerCall;
        const uint16_t open = s_->Open(io_);
        Mark("open", open);
        if (open == kStatusOk) {
            const uint16_t section = s_->Section();
            Mark("section", section);
            done_ = section != kStatusOk;
        } else {
            done_ = true;
        }
    }
    ~FileDecode() { CloseBaseStream(io_); }

    // One VwStreamRead; false once the rows have stopped.
    bool Step() {
        if (done_) return false;
        const uint64_t before = s_->host.rowCount;
        Mark("read", s_->Read());
        done_ = s_->host.rowCount == before || ++calls_ >= kMaxReadCalls;
        return !done_;
    }

    std::string Finish() {
        while (Step()) {
        }
        if (io_) {
            s_->Close();
            Mark("close", 0);
        }
        return record_;
    }

private:
    void Mark(const char* what, uint16_t status) {
        record_ += std::string("> ") + what + " = " + std::to_string(status) + "\n";
        record_ += CallRecord(s_->host.events, &s_->host);
        s_->host.events.clear();
    }

    Session* s_;
    HostIo* io_ = nullptr;
    std::string record_;
    bool done_ = false;
    uint32_t calls_ = 0;
};

std::string DecodeAlone(const FilterApi& api, const std::string& path, uint32_t rowsPerCall) {
    Session s(api);
    return FileDecode(&s, path, rowsPerCall).Finish();
}

struct ApiKind {
    const char* name;
    bool loaded;  // the shared library through dlopen, else the statically linked filter
};

class ConcurrentInstances : public ::testing::TestWithParam<ApiKind> {
protected:
    void SetUp() override {
        if (GetParam().loaded) {
            std::string error;
            ASSERT_TRUE(LoadFilterApi(std::string(TEST_BIN_DIR) + "/libpngfilter.so", &api_, &error)) << error;
        } else {
            api_ = StaticFilterApi();
        }
        paths_ = SuitePaths();
        ASSERT_GT(paths_.size(), 150u) << "PngSuite missing at " << kSuite;
        for (size_t i = 0; i < paths_.size(); ++i) alone_.push_back(DecodeAlone(api_, paths_[i], RowsPerCall(i)));
    }
    void TearDown() override {
        if (GetParam().loaded) UnloadFilterApi(&api_);
    }

    FilterApi api_;
    std::vector<std::string> paths_;
    std::vector<std::string> alone_;  // the record of each file decoded by itself
};

// Every thread keeps one instance for all its files and starts at a different place
// in the suite, so that different files are decoded at the same moment; broken and
// valid files alike.
TEST_P(ConcurrentInstances, ThreadsEachWithAnInstanceMakeTheCallsOfOneFileAtATime) {
    const size_t n = paths_.size();
    std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(n));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Session s(api_);
            for (size_t k = 0; k < n; ++k) {
                const size_t i = (k + size_t(t) * n / kThreads) % n;
                got[t][i] = FileDecode(&s, paths_[i], RowsPerCall(i)).Finish();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(got[t][i], alone_[i]) << "thread " << t << ": " << paths_[i];
}

// Two instances on one thread, one row per read call, their calls alternating: each
// decodes its file as if the other were not there. File i is paired with file n-1-i,
// so every file is decoded once as each partner; two threads share out the pairs.
TEST_P(ConcurrentInstances, TwoInstancesTakingTurnsOnOneThreadDecodeAsAlone) {
    const size_t n = paths_.size();
    std::vector<std::string> want(n);
    for (size_t i = 0; i < n; ++i) want[i] = DecodeAlone(api_, paths_[i], 1);

    std::vector<std::string> asFirst(n), asSecond(n);
    auto pairs = [&](size_t from, size_t step) {
        Session a(api_), b(api_);
        for (size_t i = from; i < n; i += step) {
            const size_t j = n - 1 - i;
            if (i == j) continue;
            auto da = std::make_unique<FileDecode>(&a, paths_[i], 1);
            auto db = std::make_unique<FileDecode>(&b, paths_[j], 1);
            bool more = true;
            while (more) more = da->Step() | db->Step();
            asFirst[i] = da->Finish();
            asSecond[j] = db->Finish();
        }
    };
    std::thread other(pairs, 1, 2);
    pairs(0, 2);
    other.join();
    for (size_t i = 0; i < n; ++i) {
        if (i == n - 1 - i) continue;
        EXPECT_EQ(asFirst[i], want[i]) << "first of a pair: " << paths_[i];
        EXPECT_EQ(asSecond[i], want[i]) << "second of a pair: " << paths_[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, ConcurrentInstances,
                         ::testing::Values(ApiKind{"Static", false}, ApiKind{"Loaded", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
