// Standard output as every command writes it: through stdio, checked at each point
// where the command has finished a part, and at the end, when it is flushed and
// closed. A write that fails (a full disk, /dev/full, a closed pipe with SIGPIPE
// ignored) makes the run exit 2 with a message.
#pragma once

#include <string>

// Flushes standard output; false with a message when anything written so far, or
// the flush, failed.
bool FlushStdout(std::string* error);
// The last flush and the close; false with a message.
bool CloseStdout(std::string* error);
