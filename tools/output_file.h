// One decoded image on its way to its target. A file is written to a temporary
// beside it and renamed over the target only once it is complete, so that no reader
// sees a partial file; a target that is a symbolic link is written through (the file
// it leads to is replaced, the link stays); a replaced file keeps its mode. An
// existing target that is no regular file (a device, a FIFO, a terminal) is written
// in place, never replaced. By default nothing is synced, as converters that write a
// stream do; with --sync the outputs' file systems are synced once, at the end, and
// an output written in place or to standard output is synced when it is complete.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/image_writers.h"
#include "tools/options.h"

// Call once before any job starts: the mode new files get (0666 less the umask).
void NoteOutputFileMode();
// With --sync, once every output is in place: syncs each output file system once.
// False with a message when one cannot be synced.
bool SyncOutputs(std::string* error);

// What an lstat of a target told.
struct LstatSeen {
    bool exists = false;
    struct stat st {};
};

class ImageOutput {
public:
    // `target` kStdoutName for standard output; `format` Png or Pam; `seen`: what
    // an lstat of the target told, when the caller looked (null: look).
    ImageOutput(std::string target, ImageFormat format, bool sync, const LstatSeen* seen = nullptr);
    ~ImageOutput();
    ImageOutput(const ImageOutput&) = delete;
    ImageOutput& operator=(const ImageOutput&) = delete;

    // The header came: the target is opened for an image of this size. False with
    // a message, and nothing is left at the target's name or beside it.
    bool Start(uint32_t width, uint32_t height, std::string* error);
    // Where row `y` (rows in order from 0, width x 4 bytes) is to be made when the
    // image is held, so that it is never copied; null when rows go out as they come,
    // or when there is no memory for it (the row is then missing, and Commit says so).
    uint8_t* HeldRow(uint32_t y);
    // Row `y` is complete: it goes out now unless the image is held.
    void Row(uint32_t y, const uint8_t* rgba);
    // The first `rows` rows are the image: written and put in place. False with a
    // message, and then nothing is left at the target's name or beside it.
    bool Commit(uint32_t rows, std::string* error);
    // Nothing is written; the temporary, if any, is removed. A FIFO at the target
    // that Start never opened is opened and closed, so that its reader sees an empty
    // stream instead of waiting for a writer that never comes.
    void Abort();

private:
    struct Open;
    bool Holds() const;
    bool Finish(uint32_t rows, std::string* why);
    bool ShortenPam(uint32_t rows, std::string* why);
    void Release();  // the held rows
    void Discard();  // the open target, its temporary and the held rows

    std::string target_;
    ImageFormat format_;
    const LstatSeen* seen_;
    bool sync_;
    std::unique_ptr<Open> open_;
    bool tried_ = false;  // Start tried the target, or Abort let a FIFO's reader go
    uint32_t width_ = 0, height_ = 0;
    // The rows of an image that cannot go out as they come (see Holds), as they came:
    // blocks of blockRows_ rows, so that a tall image needs no pointer per row.
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t blockRows_ = 0;
    uint32_t heldRows_ = 0;
};
