// Entry table, instance life, VwGetInfo and the save record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/abi.h"
#include "filter/heap.h"
#include "filter/instance.h"
#include "decode/row_state.h"
#include "host/streams.h"
#include "tests/support/filter_seams.h"
#include "tests/support/png_builder.h"

namespace {

// Marks a slot that was not written. It is only compared, never followed, and being non-null it
// tells a slot left alone from one that was cleared.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A);

// A stream opened on `file` as a host opens it; the caller closes the memory stream
// returned once the instance is freed.
HostIo* OpenOn(const Bytes& file, FilterInstance* instance) {
    HostIo* stream = OpenMemoryStream(file);
    HostFileInfo info{};
    // EXPECT and not ASSERT, because ASSERT returns without a value and so needs a void function.
    // The stream is returned even if the open fails, so the caller can still close it.
    EXPECT_EQ(VwStreamOpen(stream, kInterfaceVersion, nullptr, &info, instance), 0);
    return stream;
}

// The save record as a host hands it back.
void PutSaveRecord(FilterInstance* instance, uint32_t rowIndex, uint32_t nextTagId) {
    SaveRecord r{};
    // Reads the current record first, so that the fields not named here go back unchanged.
    VwGetData(&r, instance);
    r.rowIndex = rowIndex;
    r.nextTagId = nextTagId;
    VwSetData(&r, instance);
}

// What one interface version does to the table: which slots get a routine, which get null and
// which are left alone.
struct TableCase {
    uint16_t version;
    int lastWritten;  // entries 0..lastWritten written (-1: none)
    bool entry18;
    bool clears19to22;
    bool clears23to33;
};

class EntryTableVersion : public ::testing::TestWithParam<TableCase> {};

// The table is filled with a marker first, so each slot can be told apart as written, cleared or
// untouched. Writing too much would overrun the smaller table of an older host, so untouched slots
// matter as much as written ones.
TEST_P(EntryTableVersion, WritesExactlyTheEntriesOfItsVersion) {
    const TableCase c = GetParam();
    void* table[kEntryTableSize];
    for (auto& e : table) e = kUntouched;
    VwGetRtns(table, c.version);

    // Slots 34 and 35 are cleared for every version tried, even version 0, which writes nothing
    // else.
    EXPECT_EQ(table[34], nullptr);
    EXPECT_EQ(table[35], nullptr);
    if (c.lastWritten < 0) {
        for (int i = 0; i < 34; ++i) EXPECT_EQ(table[i], kUntouched) << i;
        return;
    }
    // Slots 15 and 16 are expected to be null, not untouched: they are written for every version
    // from 1 up.
    const void* expected[18] = {
        reinterpret_cast<void*>(&VwStreamOpen), reinterpret_cast<void*>(&VwStreamSection),
        reinterpret_cast<void*>(&VwStreamRead), reinterpret_cast<void*>(&VwStreamTell),
        reinterpret_cast<void*>(&VwStreamSeek), reinterpret_cast<void*>(&VwGetInfo),
        reinterpret_cast<void*>(&VwGetData),    reinterpret_cast<void*>(&VwSetData),
        reinterpret_cast<void*>(&VwLocalUp),    reinterpret_cast<void*>(&VwLocalDown),
        reinterpret_cast<void*>(&VwAllocProc),  reinterpret_cast<void*>(&VwFreeProc),
        reinterpret_cast<void*>(&VwSetUser),    reinterpret_cast<void*>(&VwSetSoRtn),
        reinterpret_cast<void*>(&VwStreamClose), nullptr,
        nullptr,                                reinterpret_cast<void*>(&SODummy),
    };
    for (int i = 0; i < 18; ++i) EXPECT_EQ(table[i], expected[i]) << i;
    EXPECT_EQ(table[18], c.entry18 ? reinterpret_cast<void*>(&VwDoSpecial) : kUntouched);
    for (int i = 19; i <= 22; ++i) EXPECT_EQ(table[i], c.clears19to22 ? nullptr : kUntouched) << i;
    for (int i = 23; i <= 33; ++i) EXPECT_EQ(table[i], c.clears23to33 ? nullptr : kUntouched) << i;
}

// The versions sit on both sides of each change: 18 and 19 for slot 18, 22 and 23 for slots 19 to
// 22, 29 and 30 for slots 23 to 33. 0xFFFF shows that later versions get the same as 30.
INSTANTIATE_TEST_SUITE_P(Versions, EntryTableVersion,
                         ::testing::Values(TableCase{0, -1, false, false, false},
                                           TableCase{1, 17, false, false, false},
                                           TableCase{18, 17, false, false, false},
                                           TableCase{19, 17, true, false, false},
                                           TableCase{22, 17, true, false, false},
                                           TableCase{23, 17, true, true, false},
                                           TableCase{29, 17, true, true, false},
                                           TableCase{30, 17, true, true, true},
                                           TableCase{0xFFFF, 17, true, true, true}),
                         [](const auto& info) { return "Version" + std::to_string(info.param.version); });

// Ids 8 and 9 are left out here because their answers are text; the next test covers them.
TEST(GetInfo, AnswersIdsOneToThirteenWithTheirExactBytes) {
    struct Case {
        uint16_t id;
        size_t bytes;
        uint32_t value;  // for numeric answers
    };
    const Case cases[] = {{1, 2, 48},   {2, 2, 608}, {3, 2, 10880}, {4, 2, 400}, {5, 2, 440},
                          {6, 2, 1},    {7, 2, 1574}, {10, 2, 0},   {11, 2, 0},  {12, 4, 0x12345678},
                          {13, 4, 0}};
    for (const Case& c : cases) {
        uint8_t answer[32];
        std::memset(answer, 0xEE, sizeof(answer));
        ASSERT_EQ(VwGetInfo(answer, c.id), 1u) << c.id;
        // Starts at zero so that a 2-byte answer fills only the low half on a little-endian
        // machine: the bytes 30 00 for id 1 read as 48.
        uint32_t v = 0;
        std::memcpy(&v, answer, c.bytes);
        EXPECT_EQ(v, c.value) << c.id;
        for (size_t i = c.bytes; i < sizeof(answer); ++i) ASSERT_EQ(answer[i], 0xEE) << "id " << c.id << " byte " << i;
    }
    // Checks the byte order itself, which the numeric comparison above cannot show: the lowest
    // byte of 0x12345678 comes first.
    uint8_t twelve[4];
    VwGetInfo(twelve, 12);
    EXPECT_EQ(twelve[0], 0x78);
    EXPECT_EQ(twelve[3], 0x12);
}

// The date is 3 + 1 + 2 + 1 + 4 = 11 characters and the time 8, each with a terminating null. The
// values change with every build, so only the separators and the end are checked.
TEST(GetInfo, BuildDateAndTimeHaveTheirFixedShapes) {
    char date[16], time[16];
    std::memset(date, 'x', sizeof(date));
    std::memset(time, 'x', sizeof(time));
    ASSERT_EQ(VwGetInfo(date, 8), 1u);
    ASSERT_EQ(VwGetInfo(time, 9), 1u);
    EXPECT_EQ(date[11], '\0');
    EXPECT_EQ(date[12], 'x');  // exactly 12 bytes
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[6], ' ');
    EXPECT_EQ(time[8], '\0');
    EXPECT_EQ(time[9], 'x');  // exactly 9 bytes
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

// 0 and 14 are the nearest ids on either side of the valid range, and 0xFFFF is the largest a
// caller can pass.
TEST(GetInfo, RefusesIdsOutsideTheRangeWithoutWriting) {
    for (uint16_t id : {uint16_t(0), uint16_t(14), uint16_t(0xFFFF)}) {
        uint8_t answer[16];
        std::memset(answer, 0xEE, sizeof(answer));
        EXPECT_EQ(VwGetInfo(answer, id), 0u);
        for (uint8_t b : answer) ASSERT_EQ(b, 0xEE);
    }
}

TEST(Instance, AllocationsAreSeparateAndZeroFilled) {
    FilterInstance* a = VwAllocProc();
    ASSERT_NE(a, nullptr);
    // Dirties the first instance before the second is allocated, so that state shared between them
    // would show up as non-zero bytes in the second.
    PutSaveRecord(a, 0, 77);
    a->user1 = 5;
    FilterInstance* b = VwAllocProc();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->self, b);
    const auto* bytes = reinterpret_cast<const uint8_t*>(b);
    // The self pointer is the one field that allocation sets, so its bytes are skipped and
    // everything else must be zero.
    size_t selfOffset = offsetof(FilterInstance, self);
    for (size_t i = 0; i < sizeof(FilterInstance); ++i) {
        if (i < selfOffset || i >= selfOffset + sizeof(void*)) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    }
    VwFreeProc(a);
    VwFreeProc(b);
}

TEST(Instance, AllocationFailureGivesNull) {
    HeapFailAllocationAt(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    // The failure setting outlives the test, so it is put back for the tests that follow.
    HeapFailAllocationAt(0);
}

// The filter frees what `self` points to, not the address it is given. A host that has moved the
// instance's bytes elsewhere therefore still releases the real block and the buffers it owns.
TEST(Instance, FreeReleasesTheBlockTheSelfPointerNamesEvenFromACopy) {
    uint64_t before = HeapLiveBlocks();
    FilterInstance* real = VwAllocProc();
    ASSERT_NE(real, nullptr);
    // A stream that was never closed: its buffers come back too. The open takes scratch.
    HostIo* stream = OpenOn(PngBuilder().Ihdr(4, 3, 8, 0).Iend().Build(), real);
    // Adopting hands ownership to the state: the test does not release these buffers, and the
    // final count shows that VwFreeProc did.
    AdoptRowBuffer(&real->state, static_cast<uint8_t*>(HeapAllocate(16)));
    AdoptRowCacheEntry(&real->state, static_cast<uint8_t*>(HeapAllocate(64)));
    // Five blocks: the instance, the scratch of the open, the row buffer, and two for the cache.
    EXPECT_EQ(HeapLiveBlocks(), before + 5);  // the cache's entry and its slot table

    // Comes from plain malloc, so it does not count as a filter block and remains the test's own
    // to free after VwFreeProc has run on it.
    auto* copy = static_cast<FilterInstance*>(std::malloc(sizeof(FilterInstance)));
    std::memcpy(copy, real, sizeof(FilterInstance));
    VwFreeProc(copy);
    EXPECT_EQ(HeapLiveBlocks(), before);
    std::free(copy);
    CloseBaseStream(stream);
}

TEST(Instance, FreeWithoutSelfPointerReleasesNothing) {
    FilterInstance* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    uint64_t live = HeapLiveBlocks();
    inst->self = nullptr;
    VwFreeProc(inst);
    EXPECT_EQ(HeapLiveBlocks(), live);
    // Put back so that the second call really frees the instance; without it the test itself would
    // leak.
    inst->self = inst;
    VwFreeProc(inst);
}

TEST(SaveRecord, CopiesExactlyTheFirst48BytesOfTheState) {
    FilterInstance* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    HostIo* stream = OpenOn(PngBuilder().Ihdr(99, 1, 8, 0).Iend().Build(), inst);  // a state past the record
    PutSaveRecord(inst, 7, 503);
    uint8_t saved[64];
    std::memset(saved, 0xCC, sizeof(saved));
    VwGetData(saved, inst);
    // The first byte past the record. Hosts reserve exactly 48 bytes, so a longer copy would
    // overwrite their memory.
    EXPECT_EQ(saved[48], 0xCC);
    SaveRecord r;
    std::memcpy(&r, saved, 48);
    EXPECT_EQ(r.rowIndex, 7u);
    EXPECT_EQ(r.nextTagId, 503u);

    // A snapshot of the whole instance, so that a write outside the record is seen wherever it
    // lands.
    auto* before = static_cast<uint8_t*>(std::malloc(sizeof(FilterInstance)));
    std::memcpy(before, inst, sizeof(FilterInstance));
    VwSetData(saved, inst);
    EXPECT_EQ(std::memcmp(before, inst, sizeof(FilterInstance)), 0);

    // Not a record any decode would produce: the bytes must be stored as given, without being
    // checked or adjusted.
    uint8_t other[48];
    std::memset(other, 0x11, sizeof(other));
    VwSetData(other, inst);
    EXPECT_EQ(std::memcmp(&inst->state.save, other, 48), 0);
    // The record sits at the very start of the instance, so everything from byte 48 on must still
    // match the snapshot.
    EXPECT_EQ(std::memcmp(before + 48, reinterpret_cast<uint8_t*>(inst) + 48, sizeof(FilterInstance) - 48), 0);
    std::free(before);
    VwFreeProc(inst);
    CloseBaseStream(stream);
}

TEST(SmallEntryPoints, CellsUserWordsAndSpecial) {
    FilterInstance* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    uint64_t cell = 0;
    // A value with eight different bytes shows that the whole 64-bit cell is written.
    VwLocalDown(0x1122334455667788ull, &cell);
    EXPECT_EQ(cell, 0x1122334455667788ull);
    VwLocalUp(42, &cell, inst);
    EXPECT_EQ(cell, 42u);
    VwSetUser(1, 2, inst);
    // The second call must replace both words, not just the first.
    VwSetUser(3, 4, inst);
    EXPECT_EQ(inst->user1, 3u);
    EXPECT_EQ(inst->user2, 4u);
    EXPECT_EQ(VwDoSpecial(), 0);
    VwFreeProc(inst);
}

}  // namespace
