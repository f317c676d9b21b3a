#include "tools/input_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/streams.h"
#include "tools/options.h"
#include "tools/system_text.h"

namespace {

constexpr uint64_t kPositionSpace = uint64_t{1} << 32;
constexpr uint64_t kOtherChunks = uint64_t{64} << 20;
constexpr uint64_t kStoredBlockBytes = 65535;  // each stored deflate block adds 5 bytes

}  // namespace

InputBytes::InputBytes(std::string name) : path(std::move(name)), fromStdin(path == kStdinName) {}

InputBytes::~InputBytes() {
    if (fd >= 0) ::close(fd);
}

size_t InputBytes::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
    if (fromStdin) {
        if (at >= bytes.size()) return 0;
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - at));
        std::memcpy(out, bytes.data() + at, k);
        return k;
    }
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

HostIo* InputBytes::OpenStream() {
    if (fromStdin) return OpenMemoryStream(std::move(bytes));
    return OpenFileStream(path);
}

uint64_t StdinLimit(uint64_t maxPixels) {
    // Past 2^32 pixels the product below could wrap; such a cap allows the whole space.
    if (maxPixels >= kPositionSpace) return kPositionSpace - 1;
    const uint64_t raw = maxPixels * 9;
    const uint64_t stored = raw + (raw / kStoredBlockBytes + 1) * 5;
    return std::min(stored + kOtherChunks, kPositionSpace - 1);
}

bool ReadStdin(uint64_t limit, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    uint8_t block[1 << 16];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = "cannot read: " + SystemErrorText(errno);
            return false;
        }
        if (out->size() + static_cast<size_t>(n) > limit) {
            *error = "standard input brings more than " + std::to_string(limit) +
                     " bytes, more than an image within --max-pixels can take";
            return false;
        }
        out->insert(out->end(), block, block + n);
    }
}
