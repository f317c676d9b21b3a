#pragma once

#include "filter/instance.h"

// Notes where the host stream stands in the save record; false when no stream was opened.
bool NoteStreamPosition(StreamState* state);
// Puts the host stream back where it was noted.
void ReturnToStreamPosition(StreamState* state);
