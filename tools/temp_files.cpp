#include "tools/temp_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstddef>

namespace {

// One slot per file being written, at most one per job, made before the jobs start
// (not a static array: pages of it a run never uses would still cost it at start).
// The signal handler reads the slots, so each is a fixed buffer behind a lock-free
// state: the name is complete before the state says so.
enum SlotState : int { kFree, kTaken, kNamed };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot* slots = nullptr;
size_t slotCount = 0;
// The slot of the file this thread is writing: a job writes one file at a time, and
// only the slot's own thread reads its name outside the handler.
thread_local Slot* own = nullptr;
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
    for (size_t i = 0; i < slotCount; ++i)
        if (slots[i].state.load(std::memory_order_acquire) == kNamed) unlink(slots[i].path);
    // A reader gone (decode -o - | head) ends the run quietly, as it always has.
    if (signal == SIGPIPE) _exit(128 + signal);
    const char* name = signal == SIGINT    ? "SIGINT"
                       : signal == SIGTERM ? "SIGTERM"
                       : signal == SIGHUP  ? "SIGHUP"
                                           : "SIGBUS (an input file was cut short while it was read)";
    const char head[] = "pnghost: stopped by ";
    const char tail[] = "; its temporary files are removed\n";
    ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
    ignored = write(STDERR_FILENO, name, strlen(name));
    ignored = write(STDERR_FILENO, tail, sizeof tail - 1);
    (void)ignored;
    _exit(128 + signal);
}

Slot* Take() {
    for (size_t i = 0; i < slotCount; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel)) return &slots[i];
    }
    return nullptr;
}

}  // namespace

void RemoveTemporariesOnSignals(size_t mostOpen) {
    slots = new Slot[mostOpen];  // lives as long as the process
    slotCount = mostOpen;
    // SIGPIPE too: a reader of standard error that goes away (2>&1 | head) would
    // otherwise end the run with the other jobs' temporary files in place. SIGBUS:
    // inputs are mapped, and one that another program truncates while it is read
    // faults; that fault cannot be ignored, only handled.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGBUS}) {
        struct sigaction old {};
        if (signal != SIGBUS && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// Names differ by six random letters; one draw of the system's randomness per
// thread seeds the rest.
uint64_t NextRandom() {
    thread_local uint64_t state = 0;
    if (state == 0 && (getrandom(&state, sizeof state, 0) != sizeof state || state == 0))
        state = 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(&state);
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);  // splitmix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int CreateTemporary(const std::string& pattern, mode_t mode, std::string* path) {
    const size_t x = pattern.size() - 6;
    if (pattern.size() < 6 || pattern.compare(x, 6, "XXXXXX") != 0 || pattern.size() >= PATH_MAX) {
        errno = EINVAL;
        return -1;
    }
    Slot* s = Take();
    if (!s) {
        errno = EMFILE;
        return -1;
    }
    // The name is noted for the handler only once the file is made and ours: a
    // signal before that finds nothing to remove, and never a name that another
    // process took meanwhile.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    memcpy(s->path, pattern.c_str(), pattern.size() + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t random = NextRandom();
        for (size_t i = 0; i < 6; ++i, random >>= 8) s->path[x + i] = kLetters[(random & 0xFF) % (sizeof kLetters - 1)];
        const int fd = open(s->path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            s->state.store(kNamed, std::memory_order_release);
            *path = s->path;
            own = s;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    s->state.store(kFree, std::memory_order_release);
    errno = error;
    return -1;
}

void ForgetTemporary(const std::string& path) {
    if (own && path == own->path) {
        own->state.store(kFree, std::memory_order_release);
        own = nullptr;
    }
}
