// Writing one decoded image to its target: a temporary file in the target's folder,
// written, flushed to the disk and renamed over the target only once it is complete,
// or standard output. A target that is a symbolic link is written through: the
// file it leads to is replaced and the link stays. A replaced file keeps its mode.
#pragma once

#include <string>

#include "tools/image_writers.h"
#include "tools/options.h"

// Call once before any job starts: the mode new files get (0666 less the umask).
void NoteOutputFileMode();

// `format` is Png or Pam; `target` kStdoutName for standard output. False with a
// message, and then nothing is left at the target's name or beside it.
bool WriteImage(const std::string& target, ImageFormat format, const RgbaView& image, std::string* error);
