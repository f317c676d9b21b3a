// A stream's lifetime, from its open to its close: what VwStreamOpen,
// VwStreamSection, VwStreamTell, VwStreamSeek, VwStreamClose and VwFreeProc do with
// the stream state. The read calls in between are decode/deliver's.
#pragma once

#include <cstdint>

#include "filter/instance.h"

// The open: refused with 9 when there is no host stream to read (the state stays as
// it was); else whatever an earlier stream left is released, the state starts
// afresh and IHDR is read. Returns the open's status.
uint16_t OpenStream(HostIo* hostStream, uint16_t version, HostFileInfo* info, FilterInstance* instance);

// The section: refused with 9 when there is no host stream (nothing reported, nothing
// set up); else described to the host, its image data and rows set up, and ended
// with a break when the host asked for one. Returns the section's status.
uint16_t SetUpSection(HostIo* hostStream, FilterInstance* instance);

// Notes where the host stream stands in the save record; kTellNoStream when no
// stream was opened, or it was closed.
uint16_t NoteStreamPosition(StreamState* state);
// Puts the host stream back where it was noted.
void ReturnToStreamPosition(StreamState* state);

// The host's close, and the end of a stream the host drops without one (a second open,
// VwFreeProc): every buffer freed once and every name cleared, so a second close
// frees nothing, the decompressing stream the filter opened closed, and the host
// stream forgotten (a later tell or seek does not touch it).
void CloseStream(StreamState* state);
