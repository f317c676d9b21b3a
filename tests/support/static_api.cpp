/*
 * Fetches the linked filter's entry table and converts it to a FilterApi.
 */
#include "tests/support/static_api.h"

FilterApi StaticFilterApi() {
    void* table[kEntryTableSize] = {};
    VwGetRtns(table, 30);
    return ApiFromEntryTable(table);
}
