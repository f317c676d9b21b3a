// The map lives in the header; these are the fixed points hosts rely on.
#include "filter/routine_table.h"

static_assert(RoutineEntryForId(1) == 0 && RoutineEntryForId(2) == 6 && RoutineEntryForId(104) == 47);
static_assert(RoutineEntryForId(121) == 128 && RoutineEntryForId(129) == 3 && RoutineEntryForId(144) == 143);
static_assert(RoutineEntryForId(0) == kNoEntry && RoutineEntryForId(119) == kNoEntry &&
              RoutineEntryForId(120) == kNoEntry && RoutineEntryForId(145) == kNoEntry);
