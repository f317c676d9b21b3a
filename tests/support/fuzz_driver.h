// Drives one file through the filter exactly as a host does (open, section, reads,
// save / restore / re-read, close twice, free) and checks what the host received
// against the ranges the interface promises. Shared by the fuzz targets and the
// regression replay test; no test framework here, failures come back as messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decode/kernels/cpu.h"
#include "host/drive_rows.h"
#include "host/filter_api.h"
#include "host/inflate_stream.h"
#include "host/recording_host.h"
#include "host/streams.h"

// The last bytes of a fuzz input steer the host; the bytes before them are the file.
// A PNG used as a seed loses its IEND CRC and the last byte of the type, which the
// filter never reads. Inputs of the earlier 4-byte layout keep their meaning with a
// 0 byte appended.
constexpr size_t kControlBytes = 5;

// The row kernels of a run, chosen by the input so that a fuzzer reaches every
// instruction set's table and every kind of strip, not only the widest set the
// processor has and the shipped strip size.
struct KernelChoice {
    std::optional<kernels::Set> set;  // none: the table the library chose
    uint32_t stripRows = 0;           // at most this many rows a strip; 0: as shipped
    bool operator==(const KernelChoice&) const = default;
};
// Strip rows by the choice's 2 bits: 3 first, which every fuzz build used before the
// choice (3-row strips cross strip ends in small images); single rows (no strip
// kernel); the shipped 16 rows, which a PNG file taken as an input as it is gets
// (its last byte, of the IEND CRC, is 0x82); 7 (part groups at 1, 2 and 4 bytes per
// pixel).
constexpr uint32_t kStripRowChoices[4] = {3, 1, 16, 7};
// From 5 bits: bits 0-2 the set (1 to N: kernels::kSets[0] to [N - 1], on x86-64
// Scalar, SSE2, SSSE3, SSE4.1, AVX2, or the widest the processor has below it; 0 and
// above N: the library's choice), bits 3-4 the strip rows (kStripRowChoices). Bits
// above are ignored.
KernelChoice KernelChoiceFrom(uint8_t bits);
// The set whose table a decode with this choice runs.
kernels::Set SetOfRun(const KernelChoice& choice);

struct DecodeOptions {
    uint32_t rowsPerCall = 0;   // 0: every row in one call
    uint32_t fileFlags = 0;     // HostFileInfo flags: the XMP mode bits
    uint32_t saveSelector = 0;  // which read call is saved and read again
    bool breakAfterSection = false;  // host option 338781 asks for a break after the section
    bool secondSection = false;      // VwStreamSection called twice on the stream
    bool secondStream = false;       // the file opened and read again on the same instance
    bool wholeImageInflate = false;  // the host inflates image data in one piece when it fits
    bool reread = true;
    bool keepRows = true;  // off: rows are checked as they come, and not kept
    // A host stops reading an image whose rows would not fit its memory; so does this
    // one, or a tiny file claiming millions of rows would exhaust the fuzzer instead.
    uint64_t maxRowsKept = 50000;
    uint64_t maxRowBytesKept = 128ull << 20;
    uint64_t maxRowBytes = UINT64_MAX;  // no row is read when one delivered row is longer
    StreamFaults faults;
    uint64_t failAllocation = 0;  // the n-th filter allocation of the run fails (0: none)
    bool failLaterAllocations = false;  // and every one after it
    // The stream the filter is given, made over the memory stream of the file (e.g. a
    // FakeStream that fails operations); none: the memory stream itself.
    std::function<HostIo*(HostIo* file)> wrapStream;
    // The re-read call's events against the first reading's; a run with faults
    // compares its re-read against an unfaulted run instead (rereadEvents).
    bool compareReread = true;
    KernelChoice kernels;  // for this decode only
};

inline DecodeOptions WithKernels(KernelChoice kernels) {
    DecodeOptions o;
    o.kernels = kernels;
    return o;
}

// What the control bytes choose: the decode itself, and what a fuzz mode does around it.
struct FuzzControl {
    // t4 bits 3-7 choose decode.kernels (KernelChoiceFrom); 0, as in inputs that
    // predate the choice: the library's table, strips of 3 rows.
    DecodeOptions decode = WithKernels(KernelChoice{std::nullopt, kStripRowChoices[0]});
    uint8_t extra[2] = {0, 0};  // target-specific: read split, failure point, allocation
    // t4 bit 0: short reads and the failing read apply only from the first image data
    // byte; clear, from byte 0 of the file (fuzz_host_io).
    bool faultsFromImageData = false;
    // t4 bits 1-2: the decompressing stream steps back over each of its base reads,
    // 1 by relative, 2 by absolute seeks (3 reads as off) (fuzz_host_io).
    InflateRewind inflateRewind = InflateRewind::Off;
};

// Splits an input into the file and the control bytes.
FuzzControl ParseFuzzInput(const uint8_t* data, size_t size, std::vector<uint8_t>* file);

// Absolute offset of the first IDAT chunk's data, found by walking the chunk structure
// from offset 8 as the filter does; false when no IDAT is reachable.
bool FirstImageDataOffset(const std::vector<uint8_t>& file, uint32_t* offset);

// One delivered scanline as the host kept it.
struct DeliveredRow {
    bool alpha = false;
    uint32_t format = 0;
    std::vector<uint8_t> row;
    std::vector<uint8_t> alphaRow;
    bool operator==(const DeliveredRow&) const = default;
};

struct DecodeResult {
    bool instanceRefused = false;  // VwAllocProc returned null
    uint16_t openStatus = 0xFFFF;
    bool sectionCalled = false;
    uint16_t sectionStatus = 0xFFFF;
    std::vector<Event> sectionEvents;
    std::vector<std::vector<Event>> calls;  // events of each VwStreamRead call, in order (kept for a re-read)
    std::vector<DeliveredRow> rows;         // every row of the first reading
    bool bailedOut = false;                 // SoRtnBailOut seen anywhere
    std::vector<Event> rereadEvents;        // host calls of the re-read call, if one was made
    uint32_t rereadFromRow = 0;             // rowIndex of the record it restored
    uint64_t allocations = 0;               // filter allocations the run asked for
    std::vector<std::string> failures;      // broken invariants; empty when all held
};

DecodeResult DecodeFile(const FilterApi& api, const std::vector<uint8_t>& file, const DecodeOptions& options);

// The fuzz modes, on a whole fuzz input (file + control bytes). Each returns the
// broken invariants, empty when all held.
std::vector<std::string> RunDecodeMode(const FilterApi& api, const uint8_t* data, size_t size);
// One stream, read once: no re-read, no second stream, no rows kept; the per-call
// ranges, the leak and stream checks only.
std::vector<std::string> RunLeanMode(const FilterApi& api, const uint8_t* data, size_t size);
// The options of the lean mode, from those of a deep decode.
DecodeOptions LeanOptions(DecodeOptions options);
std::vector<std::string> RunHostIoMode(const FilterApi& api, const uint8_t* data, size_t size);
std::vector<std::string> RunAllocationMode(const FilterApi& api, const uint8_t* data, size_t size);

// Largest block a fuzz run may allocate; fuzz targets make the allocator refuse larger
// requests, so no delivered row can legitimately be longer.
constexpr uint64_t kFuzzMaxAllocation = 24ull << 20;
