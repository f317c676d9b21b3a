#include "tools/system_text.h"

#include <cstring>

std::string SystemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r: the text may land in `buffer` or be a constant string.
    return strerror_r(error, buffer, sizeof buffer);
}
