// Every host stream operation of a decode fails in turn, and so does every allocation
// of the filter: each once, and in a second run from then on. Whatever fails, the
// filter must not crash, leak, use a stream it closed or leave a derived stream open;
// the host's calls must keep the protocol; and nothing may reach the host as good
// that the failure spoiled: every row before the first bail-out, the rows a saved
// record gives back, and, when nothing was bailed out, the image's description and
// the number of its rows, are those of the decode without failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/call_record.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"
#include "tests/support/test_inputs.h"

namespace {

// Operations (or allocations) of a decode that are failed in turn: every one of them.
std::vector<uint64_t> FaultPoints(uint64_t count) {
    std::vector<uint64_t> points;
    for (uint64_t k = 1; k <= count; ++k) points.push_back(k);
    return points;
}

// Several read calls, a middle one read again, and the XMP packet parsed through a
// range stream, so that every kind of derived stream is opened.
DecodeOptions Drive() {
    DecodeOptions o;
    o.rowsPerCall = 5;
    o.saveSelector = 1;
    o.fileFlags = kFileFlagXmpProperties;
    o.maxRowsKept = 4096;
    o.maxRowBytesKept = 16u << 20;
    return o;
}

bool IsRow(const Event& e) { return e.rtn == Rtn::PutScanLine || e.rtn == Rtn::PutAlphaScanLine; }

// Rows among `events` before the first bail-out, and whether there was one.
struct RowsTold {
    std::vector<const Event*> rows;
    bool bailedOut = false;
};
void TakeRows(const std::vector<Event>& events, RowsTold* out) {
    for (const Event& e : events) {
        if (out->bailedOut) return;
        if (e.rtn == Rtn::BailOut) out->bailedOut = true;
        if (IsRow(e)) out->rows.push_back(&e);
    }
}

bool SameRow(const Event& e, const DeliveredRow& want) { return e.row == want.row && e.alpha == want.alphaRow; }

// What the section describes of the image, text aside: header, palette, transparency.
std::string Description(const std::vector<Event>& section) {
    std::vector<Event> kept;
    for (const Event& e : section)
        switch (e.rtn) {
            case Rtn::PutBitmapHeader:
            case Rtn::BeginPalette:
            case Rtn::PutPaletteEntry:
            case Rtn::EndPalette:
            case Rtn::BeginTransparencyPalette:
            case Rtn::PutTransparencyEntry:
            case Rtn::EndTransparencyPalette:
                kept.push_back(e);
                break;
            default:
                break;
        }
    return CallRecord(kept, nullptr);
}

// The faults of one run against the run without them; the broken promises, or none.
std::vector<std::string> Compare(const DecodeResult& clean, const DecodeResult& faulted) {
    std::vector<std::string> out = faulted.failures;
    const bool refused = faulted.instanceRefused || faulted.openStatus != kStatusOk ||
                         (faulted.sectionCalled && faulted.sectionStatus != kStatusOk);
    if (refused) return out;

    RowsTold first;
    TakeRows(faulted.sectionEvents, &first);
    if (!first.bailedOut && Description(faulted.sectionEvents) != Description(clean.sectionEvents))
        out.push_back("the image was described otherwise, and nothing was bailed out");
    for (const std::vector<Event>& call : faulted.calls) TakeRows(call, &first);
    for (size_t i = 0; i < first.rows.size(); ++i)
        if (i >= clean.rows.size() || !SameRow(*first.rows[i], clean.rows[i])) {
            out.push_back("row " + std::to_string(i) + " differs, before any bail-out");
            break;
        }
    // Fewer rows are an early end only when the data end; a failure is told.
    if (!first.bailedOut && faulted.rows.size() < clean.rows.size())
        out.push_back(std::to_string(faulted.rows.size()) + " of " + std::to_string(clean.rows.size()) +
                      " rows, and nothing bailed out");

    RowsTold again;
    TakeRows(faulted.rereadEvents, &again);
    for (size_t i = 0; i < again.rows.size(); ++i) {
        const size_t row = faulted.rereadFromRow + i;
        if (row >= clean.rows.size() || !SameRow(*again.rows[i], clean.rows[row])) {
            out.push_back("row " + std::to_string(row) + " differs when read again from its saved record");
            break;
        }
    }
    return out;
}

const std::vector<TestInput>& Inputs() {
    static const std::vector<TestInput> inputs = ValidSuiteAndGoldenInputs();
    return inputs;
}

std::string InputName(const ::testing::TestParamInfo<size_t>& info) {
    std::string n = Inputs()[info.param].name;
    std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return n;
}

std::vector<size_t> InputIndexes() {
    std::vector<size_t> all(Inputs().size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

// The failing runs of one file, each with the first of its broken promises.
struct Tally {
    uint64_t runs = 0;
    std::vector<std::string> failing;
    void Add(const char* mode, uint64_t k, const std::vector<std::string>& broken) {
        ++runs;
        if (!broken.empty()) failing.push_back(std::string(mode) + " " + std::to_string(k) + ": " + broken.front());
    }
    void Report(const std::string& name, const char* what, uint64_t points) const {
        std::printf("[ faults   ] %s: %llu %s, %llu runs, %zu failing\n", name.c_str(),
                    static_cast<unsigned long long>(points), what, static_cast<unsigned long long>(runs),
                    failing.size());
        for (size_t i = 0; i < failing.size() && i < 12; ++i) ADD_FAILURE() << name << ": " << failing[i];
        EXPECT_TRUE(failing.empty()) << name << ": " << failing.size() << " of " << runs << " runs failing";
    }
};

class HostFaults : public ::testing::TestWithParam<size_t> {};

// The K-th operation on any stream (read, seek, tell, derived open) fails once; in a
// second run, every operation from the K-th on fails.
TEST_P(HostFaults, EveryOperationFailsOnceAndFromThenOn) {
    const TestInput& input = Inputs()[GetParam()];
    const FilterApi api = StaticFilterApi();
    std::unique_ptr<FakeStream> fake;
    auto run = [&](uint64_t failAt, bool fromThenOn) {
        DecodeOptions o = Drive();
        o.compareReread = failAt == 0;
        o.wrapStream = [&](HostIo* file) {
            fake = std::make_unique<FakeStream>(file);
            fake->failOperation = failAt;
            fake->failFromThenOn = fromThenOn;
            return fake->io();
        };
        DecodeResult r = DecodeFile(api, input.bytes, o);
        if (fake->closedUses) r.failures.push_back(std::to_string(fake->closedUses) + " uses of closed streams");
        if (fake->liveDerived())
            r.failures.push_back(std::to_string(fake->liveDerived()) + " derived streams left open");
        if (failAt != 0 && fake->operationsFailed == 0) r.failures.push_back("no operation failed");
        return r;
    };
    const DecodeResult clean = run(0, false);
    ASSERT_TRUE(clean.failures.empty()) << input.name << ": " << clean.failures.front();
    const uint64_t operations = fake->operations;
    ASSERT_GT(operations, 0u);

    Tally tally;
    for (uint64_t k : FaultPoints(operations)) {
        tally.Add("once", k, Compare(clean, run(k, false)));
        tally.Add("from", k, Compare(clean, run(k, true)));
    }
    tally.Report(input.name, "operations", operations);
}

class AllocationFaults : public ::testing::TestWithParam<size_t> {};

// The n-th allocation of the filter fails once; in a second run, every one from the
// n-th on fails.
TEST_P(AllocationFaults, EveryAllocationFailsOnceAndFromThenOn) {
    const TestInput& input = Inputs()[GetParam()];
    const FilterApi api = StaticFilterApi();
    DecodeOptions o = Drive();
    const DecodeResult clean = DecodeFile(api, input.bytes, o);
    ASSERT_TRUE(clean.failures.empty()) << input.name << ": " << clean.failures.front();
    ASSERT_GT(clean.allocations, 0u);

    o.compareReread = false;
    Tally tally;
    for (uint64_t n : FaultPoints(clean.allocations))
        for (bool later : {false, true}) {
            o.failAllocation = n;
            o.failLaterAllocations = later;
            tally.Add(later ? "from" : "once", n, Compare(clean, DecodeFile(api, input.bytes, o)));
        }
    tally.Report(input.name, "allocations", clean.allocations);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostFaults, ::testing::ValuesIn(InputIndexes()), InputName);
INSTANTIATE_TEST_SUITE_P(Inputs, AllocationFaults, ::testing::ValuesIn(InputIndexes()), InputName);

}  // namespace
