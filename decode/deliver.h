// Scanline delivery: one VwStreamRead call hands rows to the host until its break
// routine ends the call.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// What delivering one row came to. The host's break answer travels beside it.
enum class RowOutcome {
    // The break answer says whether the call goes on:
    Delivered,   // a row went to the host
    NoMoreRows,  // every row was delivered before, and the host was told so again
    EarlyEnd,   // the data ended before this row: the host was told, and the call ends
    Failed,     // nothing was delivered and the host must bail out
};
struct Delivery {
    RowOutcome outcome;
    uint16_t breakAnswer;  // 0: the host asks for the next row
};

Delivery DeliverRow(FilterInstance* instance);

// One read call: rows from where the save record stands until the host's break
// routine ends the call, then the previous rows kept for a repeat of the next call.
void ServeReadCall(HostIo* stream, FilterInstance* instance);

// Every buffer and stream a read needs is in place.
bool ReadyToRead(const StreamState* s);
