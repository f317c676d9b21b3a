// Registration of host routines: the id-to-entry map, the reset, the typed calls.
#include <gtest/gtest.h>

#include <set>

#include "filter/abi.h"
#include "filter/host_calls.h"
#include "filter/instance.h"
#include "filter/routine_table.h"

namespace {

// Two routines told apart by address; the tests store and compare them but do not call them.
void RoutineA() {}
void RoutineB() {}
SoRoutine A() { return &RoutineA; }
SoRoutine B() { return &RoutineB; }

// An instance as it stands after VwLocalUp, with SODummy in the entries that ids can reach. It is
// freed at the end of the scope, so each case starts from a clean table.
struct Fresh {
    FilterInstance* inst = VwAllocProc();
    Fresh() {
        uint64_t cell;
        VwLocalUp(0, &cell, inst);
    }
    ~Fresh() { VwFreeProc(inst); }
};

TEST(RoutineTable, MapSelectsTheDocumentedEntries) {
    struct Case {
        int16_t id;
        int entry;
    };
    const Case cases[] = {{1, 0},     {2, 6},     {26, 30},   {27, 33},   {30, 36},   {31, 42},  {35, 46},
                          {36, 48},   {69, 81},   {70, 83},   {75, 88},   {76, 90},   {103, 117}, {104, 47},
                          {105, 118}, {108, 121}, {109, 38},  {112, 41},  {113, 37},  {114, 89}, {115, 122},
                          {118, 125}, {121, 128}, {122, 82},  {123, 129}, {128, 134}, {129, 3},  {130, 135},
                          {131, 4},   {132, 5},   {133, 136}, {134, 137}, {135, 31},  {136, 32}, {137, 138},
                          {138, 1},   {139, 2},   {140, 139}, {141, 141}, {142, 142}, {143, 140}, {144, 143}};
    for (const Case& c : cases) {
        Fresh f;
        VwSetSoRtn(c.id, A(), f.inst);
        EXPECT_EQ(f.inst->routines[c.entry], A()) << "id " << c.id;
        // Counts over the whole table, so that a write to an entry other than the expected one is
        // caught too. Only id 121 fills two entries: its own, 128, and also entry 8.
        int changed = 0;
        for (int e = 0; e < kRoutineTableSize; ++e) changed += f.inst->routines[e] == A();
        EXPECT_EQ(changed, c.id == 121 ? 2 : 1) << "id " << c.id;
    }
}

// 144 ids less the two without an entry leave 142 different entries. The second entry that id 121
// fills does not appear in this map, since entry 8 belongs to id 4.
TEST(RoutineTable, MapIsOneToOneAndNeverReaches126Or127) {
    std::set<int> seen;
    for (int id = 1; id <= 144; ++id) {
        int e = RoutineEntryForId(id);
        if (id == 119 || id == 120) {
            EXPECT_EQ(e, kNoEntry);
            continue;
        }
        ASSERT_GE(e, 0);
        ASSERT_LT(e, kRoutineTableSize);
        EXPECT_TRUE(seen.insert(e).second) << "entry " << e << " twice";
    }
    EXPECT_EQ(seen.size(), 142u);
    EXPECT_FALSE(seen.count(126));
    EXPECT_FALSE(seen.count(127));
}

TEST(RoutineTable, IdsOutsideTheRangeAndIds119And120StoreNothing) {
    // 0 and 145 lie just outside the range. The negative ids matter because the id is signed and
    // would otherwise index in front of the table.
    for (int16_t id : {int16_t(0), int16_t(-1), int16_t(145), int16_t(119), int16_t(120), int16_t(-32768)}) {
        Fresh f;
        VwSetSoRtn(id, A(), f.inst);
        for (int e = 0; e < kRoutineTableSize; ++e) ASSERT_NE(f.inst->routines[e], A()) << id;
    }
}

// Id 4 writes only entry 8, while id 121 writes entries 8 and 128. Whichever comes last decides
// entry 8, and entry 128 keeps B in both orders.
TEST(RoutineTable, Entry8FollowsWhicheverOfIds4And121CameLast) {
    {
        Fresh f;
        VwSetSoRtn(4, A(), f.inst);
        VwSetSoRtn(121, B(), f.inst);
        EXPECT_EQ(f.inst->routines[8], B());
        EXPECT_EQ(f.inst->routines[128], B());
    }
    {
        Fresh f;
        VwSetSoRtn(121, B(), f.inst);
        VwSetSoRtn(4, A(), f.inst);
        EXPECT_EQ(f.inst->routines[8], A());
        EXPECT_EQ(f.inst->routines[128], B());
    }
}

TEST(RoutineTable, NullRoutineBecomesSODummy) {
    Fresh f;
    // A real routine is registered first, so the check shows that null replaces it and is not
    // merely ignored.
    VwSetSoRtn(30, A(), f.inst);
    VwSetSoRtn(30, nullptr, f.inst);
    EXPECT_EQ(f.inst->routines[36], &SODummy);
}

TEST(RoutineTable, LocalUpResetsAllButTheTwoUnusedEntries) {
    // Made without Fresh, because the table must be seen all null before the first VwLocalUp.
    FilterInstance* inst = VwAllocProc();
    for (int e = 0; e < kRoutineTableSize; ++e) ASSERT_EQ(inst->routines[e], nullptr);
    for (int16_t id = 1; id <= 144; ++id) VwSetSoRtn(id, A(), inst);
    uint64_t cell = 0;
    VwLocalUp(9, &cell, inst);
    for (int e = 0; e < kRoutineTableSize; ++e) {
        // No id reaches these two and the reset skips them, so they keep the null they had from
        // allocation.
        if (e == 126 || e == 127)
            EXPECT_EQ(inst->routines[e], nullptr);
        else
            EXPECT_EQ(inst->routines[e], &SODummy) << e;
    }
    VwFreeProc(inst);
}

// Calls through empty entries: never through null or a mistyped SODummy, and an
// unregistered break routine ends the read call.
TEST(RoutineTable, EmptyEntriesAreNotCalledAndTheTableStaysAsItWas) {
    FilterInstance* inst = VwAllocProc();  // before VwLocalUp: every entry null
    // A null row will do, since with no routine registered nothing may look at it.
    hostcall::PutScanLine(inst, nullptr);
    hostcall::BailOut(inst);
    EXPECT_NE(hostcall::PutBreak(inst, kBreakRowDone), 0);
    for (int e = 0; e < kRoutineTableSize; ++e) EXPECT_EQ(inst->routines[e], nullptr);
    uint64_t cell;
    VwLocalUp(0, &cell, inst);
    // The entry now holds SODummy instead of null. It must still count as unregistered, because
    // SODummy does not have the signature of a break routine.
    EXPECT_NE(hostcall::PutBreak(inst, kBreakRowDone), 0);
    VwFreeProc(inst);
}

// Globals, because a registered routine is a plain function pointer and can carry no state of its
// own.
uint16_t g_lastBreakCode;
uint64_t g_u1, g_u2;
uint16_t RecordBreak(uint16_t code, uint32_t, uint64_t u1, uint64_t u2) {
    g_lastBreakCode = code;
    g_u1 = u1;
    g_u2 = u2;
    return 0;
}

TEST(RoutineTable, RegisteredRoutinesGetTheirArgumentsAndTheUserWords) {
    Fresh f;
    // The table holds a single routine type, so the real signature is lost here. PutBreak has to
    // call with exactly the parameters of RecordBreak.
    VwSetSoRtn(kIdPutBreak, reinterpret_cast<SoRoutine>(&RecordBreak), f.inst);
    VwSetUser(0xAAAA, 0xBBBB, f.inst);
    // RecordBreak returns 0, which PutBreak passes on and which means that the read may go on.
    EXPECT_EQ(hostcall::PutBreak(f.inst, kBreakRowDone), 0);
    EXPECT_EQ(g_lastBreakCode, kBreakRowDone);
    EXPECT_EQ(g_u1, 0xAAAAu);
    EXPECT_EQ(g_u2, 0xBBBBu);
}

}  // namespace
