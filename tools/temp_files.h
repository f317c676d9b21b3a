// The temporary files of a decode run, which a signal that ends the run removes:
// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGBUS (a mapped input truncated while it is
// read) delete every one still open, then the process exits 128 + the signal's
// number. Completed outputs, already renamed, stay.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Call once before any job starts, with the most files open at once (one per job).
// Signals the process inherited as ignored stay so.
void RemoveTemporariesOnSignals(size_t mostOpen);

// A new empty file named from `pattern` (ending in XXXXXX, as for mkstemp), made
// with `mode` (less the umask), noted until Forget. Returns its descriptor, or -1
// with errno set; `*path` gets its name.
int CreateTemporary(const std::string& pattern, mode_t mode, std::string* path);
// The file at `path`, the last this thread made, is no longer temporary: renamed, or
// removed by the caller.
void ForgetTemporary(const std::string& path);
