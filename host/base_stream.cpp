/*
 * Serves a HostIo record of callbacks from a file descriptor, an owned byte vector or a caller's
 * buffer. The open functions build a BaseStream and hand out the address of its first member, and
 * each callback but close casts that address back to reach the shared position, faults and
 * counters. Reads and seeks move the one 32-bit position, and a read can be shortened or made to
 * fail on purpose. The record's close callback releases nothing, so a stream lives until
 * CloseBaseStream.
 */
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

#include "host/streams.h"

namespace {

// A read at a position, leaving no shared file offset behind; Windows has no pread,
// and its descriptors open as text unless told otherwise.
#ifdef _WIN32
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
int64_t ReadAt(int fd, void* buffer, uint64_t n, uint64_t pos) {
    if (_lseeki64(fd, static_cast<__int64>(pos), SEEK_SET) < 0) return -1;
    return _read(fd, buffer, static_cast<unsigned>(n));
}
int64_t FileSize(int fd) { return _lseeki64(fd, 0, SEEK_END); }
#else
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC;
int64_t ReadAt(int fd, void* buffer, uint64_t n, uint64_t pos) { return pread(fd, buffer, n, static_cast<off_t>(pos)); }
// Moves the descriptor's offset to the end, which does no harm because ReadAt names its position
// on each call.
int64_t FileSize(int fd) { return lseek(fd, 0, SEEK_END); }
#endif

struct BaseStream {
    HostIo io;  // first, so the record's address is the stream
    int fd = -1;
    std::vector<uint8_t> bytes;
    const uint8_t* view = nullptr;  // the bytes when the caller holds them
    uint64_t size = 0;
    uint32_t position = 0;
    StreamFaults faults;
    StreamStats stats;
};

BaseStream* Self(HostIo* io) { return reinterpret_cast<BaseStream*>(io); }

int32_t BaseClose(HostIo*) { return 0; }  // the host closes its base streams itself

// A read that reaches the end delivers what is left and returns 0; the next one delivers nothing
// and returns kIoEnd.
int32_t BaseRead(HostIo* io, void* buffer, uint32_t count, uint32_t* delivered) {
    BaseStream* s = Self(io);
    ++s->stats.reads;
    *delivered = 0;
    // Comes before the end and fault checks, so an empty read succeeds even at the end.
    if (count == 0) return 0;
    uint64_t pos = s->position;
    // Positions are 32-bit: a larger file ends here where they do, or a read across
    // 4 GiB would wrap the position back to the file's start.
    const uint64_t end = std::min<uint64_t>(s->size, UINT32_MAX);
    if (pos >= end) return kIoEnd;
    uint64_t n = std::min<uint64_t>(count, end - pos);
    // The read's start decides: one that begins before shortReadsFrom is not shortened, even if it
    // runs past it.
    if (s->faults.maxRead && pos >= s->faults.shortReadsFrom) n = std::min<uint64_t>(n, s->faults.maxRead);
    bool fail = false;
    // The bytes before the failing one are still delivered along with the code: at position 96
    // with failAtOffset 100, a read of 10 gives 4 bytes and failCode, and the next gives 0 bytes
    // and failCode.
    if (s->faults.failAtOffset < pos + n) {
        n = s->faults.failAtOffset > pos ? s->faults.failAtOffset - pos : 0;
        fail = true;
    }
    if (n) {
        if (s->fd >= 0) {
            const int64_t got = ReadAt(s->fd, buffer, n, pos);
            if (got < 0) return -5;
            // The system may return fewer bytes than asked, so the position advances by what
            // arrived.
            n = static_cast<uint64_t>(got);
        } else {
            std::memcpy(buffer, (s->view ? s->view : s->bytes.data()) + pos, n);
        }
    }
    s->position = static_cast<uint32_t>(pos + n);
    s->stats.bytesRead += n;
    *delivered = static_cast<uint32_t>(n);
    return fail ? s->faults.failCode : 0;
}

// May land beyond the data, where the next read returns kIoEnd; a refused seek leaves the position
// alone.
int32_t BaseSeek(HostIo* io, uint16_t mode, int32_t offset) {
    BaseStream* s = Self(io);
    ++s->stats.seeks;
    uint64_t target = 0;
    if (!SeekTarget(mode, offset, s->position, UINT32_MAX, &target)) return -1;
    s->position = static_cast<uint32_t>(target);
    return 0;
}

int32_t BaseTell(HostIo* io, uint32_t* position) {
    BaseStream* s = Self(io);
    ++s->stats.tells;
    if (s->faults.failTell) return -1;
    *position = s->position;
    return 0;
}

BaseStream* NewBase() {
    auto* s = new BaseStream();
    InitHostIo(&s->io, BaseClose, BaseRead, BaseSeek, BaseTell);
    return s;
}

int32_t Unsupported() { return -1; }

}  // namespace

void FillUnusedSlots(HostIo* io) {
    auto filler = reinterpret_cast<IoSlotFn>(&Unsupported);
    io->slot2 = io->slot5 = io->slot7 = io->slot8 = io->slot9 = io->slot10 = io->slot11 = filler;
}

void InitHostIo(HostIo* io, IoCloseFn close, IoReadFn read, IoSeekFn seek, IoTellFn tell) {
    FillUnusedSlots(io);
    io->close = close;
    io->read = read;
    io->seek = seek;
    io->tell = tell;
    io->openDerived = HostOpenDerived;
}

// Absolute offsets are taken as unsigned, so -1 means 4294967295 and positions above 2 GiB stay
// reachable. Relative ones are signed: -20 from position 10 gives -10 and is refused, with target
// left unwritten.
bool SeekTarget(uint16_t mode, int32_t offset, uint64_t position, uint64_t limit, uint64_t* target) {
    int64_t to;
    if (mode == kSeekAbsolute)
        to = static_cast<uint32_t>(offset);
    else if (mode == kSeekRelative)
        to = static_cast<int64_t>(position) + offset;
    else
        return false;
    if (to < 0 || static_cast<uint64_t>(to) > limit) return false;
    *target = static_cast<uint64_t>(to);
    return true;
}

HostIo* OpenFileStream(const std::string& path) {
    int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0) return nullptr;
    const int64_t size = FileSize(fd);
    if (size < 0) {
        ::close(fd);
        return nullptr;
    }
    BaseStream* s = NewBase();
    s->fd = fd;
    s->size = static_cast<uint64_t>(size);
    return &s->io;
}

HostIo* OpenMemoryStream(std::vector<uint8_t> bytes, StreamFaults faults) {
    BaseStream* s = NewBase();
    s->bytes = std::move(bytes);
    s->size = s->bytes.size();
    s->faults = faults;
    return &s->io;
}

// The bytes are not copied, so the caller must keep them alive until the stream is closed. Null
// data becomes an empty stream.
HostIo* OpenMemoryView(const uint8_t* data, uint64_t size) {
    BaseStream* s = NewBase();
    s->view = data;
    s->size = data ? size : 0;
    return &s->io;
}

void CloseBaseStream(HostIo* io) {
    if (!io) return;
    BaseStream* s = Self(io);
    if (s->fd >= 0) ::close(s->fd);
    delete s;
}

// Both pointers lead into the stream itself: they die with it, and a changed fault applies from
// the next call.
StreamStats* BaseStreamStats(HostIo* io) { return &Self(io)->stats; }
StreamFaults* BaseStreamFaults(HostIo* io) { return &Self(io)->faults; }
