#include "tools/standard_output.h"

#include <cerrno>
#include <cstdio>

#include "tools/system_text.h"

namespace {

// The first failure's cause: stdio keeps only that one happened.
std::string firstFailure;

bool Failed(std::string* error) {
    if (firstFailure.empty())
        firstFailure = "cannot write to standard output: " + (errno ? SystemErrorText(errno) : std::string("write error"));
    *error = firstFailure;
    return false;
}

}  // namespace

bool FlushStdout(std::string* error) {
    // A write that failed inside printf left its errno; nothing since has set one.
    if (std::ferror(stdout)) return Failed(error);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Failed(error);
    return true;
}

bool CloseStdout(std::string* error) {
    if (!FlushStdout(error)) {
        std::fclose(stdout);
        return false;
    }
    errno = 0;
    if (std::fclose(stdout) != 0) return Failed(error);
    return true;
}
