// Entry points called out of the order hosts keep, or given nothing: each returns a
// status or does nothing, and leaves no block, stream or derived stream behind: every
// derived stream the filter opened is closed once, by the filter, also when the host
// opens again or frees the instance without a close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filter/abi.h"
#include "filter/heap.h"
#include "host/recording_host.h"
#include "host/streams.h"
#include "tests/support/fake_stream.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace {

// One step of a case. The "WithoutStream" steps pass a null stream along with the real instance.
// HostClosesStream calls no filter entry at all: it only marks the fake stream closed.
enum class Call { Open, OpenWithoutStream, Section, SectionWithoutStream, Read, ReadWithoutStream, Tell, Seek, Close, HostClosesStream, GetData, SetData, SetForeignRecord };

// 4 by 3 pixels of 8-bit grey: each row takes a filter-type byte and 4 samples, 5 bytes, so the
// image needs 3 * 5 = 15.
Bytes Plain() { return PngBuilder().Ihdr(4, 3, 8, 0).Idat(Bytes(3 * 5, 1)).Iend().Build(); }
// The last Ihdr argument turns on Adam7 interlacing. At 4 by 3 the passes that hold pixels are 1,
// 4, 5, 6 and 7, needing 2 + 2 + 3 + 6 + 5 = 18 bytes, so 64 is more than enough.
Bytes Interlaced() { return PngBuilder().Ihdr(4, 3, 8, 0, 1).Idat(Bytes(64, 1)).Iend().Build(); }
// Differs from Plain only in its width of 0, which PNG forbids, so the header alone is the cause
// of a refusal.
Bytes RefusedAtOpen() { return PngBuilder().Ihdr(0, 3, 8, 0).Idat(Bytes(3 * 5, 1)).Iend().Build(); }

// A list of steps run in order on one fresh instance and one fresh stream over `file`.
struct MisuseCase {
    const char* name;
    Bytes file;
    std::vector<Call> calls;
    bool closeAtEnd = true;  // false: the instance is freed with the stream still open
};

// The statuses that an out-of-order call may return. The test checks membership only, so a case
// does not pin down which of them each step gives.
const uint16_t kStatuses[] = {kStatusOk, 1 /* tell without a stream */, kStatusBadStream, kStatusNoMemory,
                              kStatusBadCompression};

TEST(EntryMisuse, FreeOfNothingIsNothing) {
    const uint64_t before = HeapLiveBlocks();
    VwFreeProc(nullptr);
    EXPECT_EQ(HeapLiveBlocks(), before);
}

// No instance at all: each entry point that takes one returns a status or does
// nothing, and touches neither the host's stream nor anything it passed.
TEST(EntryMisuse, NoInstanceIsAStatusOrNothing) {
    const FilterApi api = StaticFilterApi();
    HostIo* file = OpenMemoryStream(Plain());
    {
        // The inner scope ends the fake before the memory stream it wraps is closed.
        FakeStream fake(file);
        // Counted once the stream is up, so that its own setup does not enter the comparison at
        // the end.
        const uint64_t blocksBefore = HeapLiveBlocks();
        HostFileInfo info;
        // A pattern that is neither zero nor a likely answer, so that even a call that merely
        // clears the struct shows up in the comparison below.
        std::memset(&info, 0x5C, sizeof info);
        const HostFileInfo infoBefore = info;
        uint8_t record[sizeof(SaveRecord)];
        std::memset(record, 0x5C, sizeof record);
        uint64_t cell = 7;
        // The calls run while this table is being initialised, in the order written, so all five
        // have been made before the first status is checked.
        const struct {
            const char* entry;
            uint16_t status, expected;
        } statuses[] = {
            {"open", api.streamOpen(fake.io(), kInterfaceVersion, nullptr, &info, nullptr), kStatusBadStream},
            {"section", api.streamSection(fake.io(), nullptr), kStatusBadStream},
            {"read", api.streamRead(fake.io(), nullptr), kStatusBadStream},
            {"tell", api.streamTell(fake.io(), nullptr), kTellNoStream},
            {"seek", api.streamSeek(fake.io(), nullptr), kStatusOk},
        };
        for (const auto& s : statuses) EXPECT_EQ(s.status, s.expected) << s.entry;
        // These entries return nothing, so their effect is judged by what they could have written:
        // `record` for getData and `cell` for localUp.
        api.getData(record, nullptr);
        api.setData(record, nullptr);
        api.localUp(1, &cell, nullptr);
        api.setUser(1, 2, nullptr);
        api.setSoRtn(kIdPutScanLine, api.soDummy, nullptr);
        api.streamClose(fake.io(), nullptr);
        api.freeProc(nullptr);
        // The fake logs the calls made on it; an empty log means that no entry used the stream
        // before noticing the missing instance.
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_EQ(std::memcmp(&info, &infoBefore, sizeof info), 0);
        for (uint8_t b : record) EXPECT_EQ(b, 0x5C);
        // With an instance, localUp would store its first argument, here 1, so a 7 shows that the
        // cell was left alone.
        EXPECT_EQ(cell, 7u);
        EXPECT_EQ(HeapLiveBlocks(), blocksBefore);
    }
    CloseBaseStream(file);
}

// Plays each list of steps, then checks four things: the statuses are known ones, rows that
// reached the host have the right size, the stream was not used after the host closed it, and
// nothing is left allocated or open.
TEST(EntryMisuse, OutOfOrderCallsAreHarmless) {
    using C = Call;
    const MisuseCase cases[] = {
        {"read before open", Plain(), {C::Read, C::Read}},
        {"tell and seek before open", Plain(), {C::Tell, C::Seek, C::GetData}},
        {"section before open", Plain(), {C::Section, C::Read}},
        {"close before open", Plain(), {C::Close, C::Close}},
        {"record set before open", Plain(), {C::SetForeignRecord, C::Seek, C::Read, C::Section, C::Read}},
        {"read without a section", Plain(), {C::Open, C::Read, C::Tell, C::Seek}},
        {"read after close", Plain(), {C::Open, C::Section, C::Read, C::Close, C::Read, C::Tell, C::Seek}},
        {"tell and seek once the host closed its stream", Plain(),
         {C::Open, C::Section, C::Read, C::Close, C::HostClosesStream, C::Tell, C::Seek}},
        {"section after close", Interlaced(), {C::Open, C::Section, C::Close, C::Section, C::Read}},
        {"section twice", Interlaced(), {C::Open, C::Section, C::Section, C::Read}},
        {"section again after rows", Plain(), {C::Open, C::Section, C::Read, C::Section, C::Read}},
        {"close twice", Interlaced(), {C::Open, C::Section, C::Read, C::Close, C::Close}},
        {"open twice", Plain(), {C::Open, C::Open, C::Section, C::Read}},
        {"open again without a close", Interlaced(), {C::Open, C::Section, C::Read, C::Open, C::Section, C::Read}},
        {"section after a refused open", RefusedAtOpen(), {C::Open, C::Section, C::Read, C::Read}},
        {"foreign record, then rows", Interlaced(), {C::Open, C::Section, C::SetForeignRecord, C::Seek, C::Read}},
        {"foreign record, then rows of a plain image", Plain(), {C::Open, C::Section, C::SetForeignRecord, C::Read}},
        {"record set back after close", Plain(), {C::Open, C::Section, C::GetData, C::Close, C::SetData, C::Read}},
        {"read given no stream", Plain(), {C::Open, C::Section, C::ReadWithoutStream, C::Tell, C::Seek, C::Read}},
        {"open given no stream", Plain(), {C::OpenWithoutStream, C::Section, C::Read}},
        {"section given no stream", Plain(), {C::Open, C::SectionWithoutStream, C::Read, C::Section, C::Read}},
        {"freed while open", Interlaced(), {C::Open, C::Section, C::Read}, false},
    };
    const FilterApi api = StaticFilterApi();
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both baselines are taken for each case before its stream and instance exist, and
        // compared after both are gone, so a leak is reported under the case that caused it.
        const uint64_t blocksBefore = HeapLiveBlocks();
        const int64_t derivedBefore = LiveDerivedStreams();
        HostIo* file = OpenMemoryStream(c.file);
        {
            FakeStream fake(file);
            Session s(api);
            ASSERT_NE(s.instance, nullptr);
            s.io = fake.io();  // the host's stream, whichever call comes first
            // Lives for the whole case: GetData fills it and a later SetData hands the same bytes
            // back, even with a close in between.
            SaveRecord record{};
            std::vector<uint16_t> statuses;
            for (Call call : c.calls) {
                switch (call) {
                    case C::Open: statuses.push_back(s.Open(fake.io())); break;
                    // Goes to the entry directly instead of through the session, so s.io still
                    // names the fake stream for the steps that follow.
                    case C::OpenWithoutStream: {
                        HostFileInfo info{};
                        statuses.push_back(api.streamOpen(nullptr, kInterfaceVersion, nullptr, &info, s.instance));
                        break;
                    }
                    case C::Section: statuses.push_back(s.Section()); break;
                    case C::SectionWithoutStream: statuses.push_back(api.streamSection(nullptr, s.instance)); break;
                    case C::Read: statuses.push_back(s.Read()); break;
                    case C::Tell: statuses.push_back(api.streamTell(s.io, s.instance)); break;
                    case C::Seek: statuses.push_back(api.streamSeek(s.io, s.instance)); break;
                    case C::Close: s.Close(); break;
                    case C::HostClosesStream: fake.io.open = false; break;  // any later use is counted
                    case C::GetData: api.getData(&record, s.instance); break;
                    case C::SetData: api.setData(&record, s.instance); break;
                    case C::SetForeignRecord: {
                        // Another stream's: row 1 next, every pass far on, one call made.
                        SaveRecord foreign;
                        // Fields not set below keep the 0xA5 filling, far outside what a 4 by 3
                        // image can produce. The row index of 1 does lie inside the image, so the
                        // record looks usable at first sight.
                        std::memset(&foreign, 0xA5, sizeof foreign);
                        foreign.rowIndex = 1;
                        foreign.readCount = 1;
                        api.setData(&foreign, s.instance);
                        break;
                    }
                    case C::ReadWithoutStream: statuses.push_back(api.streamRead(nullptr, s.instance)); break;
                }
            }
            // Steps without a return value, such as Close and SetData, add nothing to this list.
            for (uint16_t status : statuses)
                EXPECT_NE(std::find(std::begin(kStatuses), std::end(kStatuses), status), std::end(kStatuses))
                    << status;
            // Whether a misused instance delivers rows is left open, but a row that does arrive
            // must have the length the host works out for itself. This matters most after a
            // foreign record has been set.
            for (const Event& e : s.host.events) {
                if (e.rtn == Rtn::PutScanLine) {
                    EXPECT_EQ(e.row.size(), s.host.RowBytes());
                }
            }
            // A case that has already closed gets one more close here, which must be just as
            // harmless; "close twice" thus ends with a third.
            if (c.closeAtEnd) s.Close();
            api.freeProc(s.instance);
            // The instance is gone, so the session must not keep a pointer to it.
            s.instance = nullptr;
            EXPECT_EQ(fake.closedUses, 0);
            EXPECT_EQ(fake.liveDerived(), 0);
            // Derived streams are numbered from 1, and the loop ends at the first number with no
            // stream. Exactly one Close on each rules out both a leak and a double close.
            for (int k = 1; fake.streamIo(k); ++k) EXPECT_EQ(fake.Calls(IoCall::Close, k).size(), 1u) << k;
        }
        CloseBaseStream(file);
        EXPECT_EQ(HeapLiveBlocks(), blocksBefore);
        EXPECT_EQ(LiveDerivedStreams(), derivedBefore);
    }
}

}  // namespace
