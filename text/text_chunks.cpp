// tEXt, zTXt and iTXt as tagged text: one driver reads the chunk data block by block
// through scratch and runs every block through one state machine over the iTXt
// fields; tEXt and zTXt walk a subset of its states. The iTXt routing is here too.
#include "text/text_chunks.h"

#include <cstring>

#include "filter/host_calls.h"
#include "text/xmp_packet.h"

namespace {

constexpr uint32_t kBatchUnits = 256;

// Units of one field waiting for the host. A batch never holds two fields: callers
// flush it at every field end.
struct CharBatch {
    uint16_t units[kBatchUnits];
    uint32_t count;
};

// Hands the units left in the batch (if any) to the host.
void FlushUnits(const FilterInstance* instance, CharBatch* batch, uint32_t charset) {
    if (batch->count == 0) return;
    hostcall::PutChars(instance, batch->units, batch->count, charset);
    batch->count = 0;
}

// Appends each byte as one unit, handing every batch that fills up to the host.
void AppendUnits(const FilterInstance* instance, CharBatch* batch, const uint8_t* bytes, uint32_t count,
                 uint32_t charset) {
    while (count > 0) {
        uint32_t room = kBatchUnits - batch->count;
        uint32_t take = count < room ? count : room;
        uint16_t* out = batch->units + batch->count;
        for (uint32_t k = 0; k < take; ++k) out[k] = bytes[k];
        batch->count += take;
        bytes += take;
        count -= take;
        if (batch->count == kBatchUnits) FlushUnits(instance, batch, charset);
    }
}

// Reads `stream` to its end and passes every byte as a unit; the batch carries across
// reads, so a short read loses nothing.
void PutDecompressedChars(const FilterInstance* instance, HostIo* stream, uint32_t charset, CharBatch* batch) {
    if (!stream) return;
    uint8_t buffer[kInflatedReadSize];
    for (;;) {
        uint32_t got = 0;
        int32_t r = io::Read(stream, buffer, kInflatedReadSize, &got);
        if (got == 0) break;
        AppendUnits(instance, batch, buffer, got, charset);
        if (r != kIoOk) break;
    }
    FlushUnits(instance, batch, charset);
}

enum class TextField : uint8_t {
    Keyword,
    CompressionFlag,
    CompressionMethod,
    LanguageTag,
    TranslatedKeyword,
    Text,
};

struct TextChunkKind {
    uint32_t minimumLength;
    TextField afterKeyword;
    TextField afterMethod;
    bool alwaysCompressed;
    uint32_t textCharset;
};

constexpr TextChunkKind kPlainText{2, TextField::Text, TextField::Text, false, kCharsetLatin1};
constexpr TextChunkKind kCompressedText{3, TextField::CompressionMethod, TextField::Text, true, kCharsetLatin1};
constexpr TextChunkKind kInternationalText{3, TextField::CompressionFlag, TextField::LanguageTag, false,
                                           kCharsetUtf8};

constexpr uint8_t kCompressedFlagSet = 1;
constexpr uint8_t kCompressionDeflate = 0;

// State of one chunk; gone when the handler returns.
struct TextChunkRun {
    FilterInstance* instance;
    const TextChunkKind* kind;
    uint32_t toldPosition;
    uint32_t consumed;
    TextField state;
    bool compressed;
    bool stopped;
    uint32_t elementId;
    HostIo* rangeStream;
    HostIo* inflatedStream;
    CharBatch batch;
};

uint32_t FieldCharset(const TextChunkRun& run, TextField field) {
    switch (field) {
        case TextField::TranslatedKeyword: return kCharsetUtf8;
        case TextField::Text: return run.kind->textCharset;
        default: return kCharsetLatin1;
    }
}

TextField FieldAfterNul(const TextChunkRun& run) {
    switch (run.state) {
        case TextField::Keyword: return run.kind->afterKeyword;
        case TextField::LanguageTag: return TextField::TranslatedKeyword;
        default: return TextField::Text;
    }
}

// The compressed datastream runs from `offset` in the chunk data to its end. The range
// starts one byte in, at the FLG byte: that is the range the host's text mode takes.
void PutCompressedText(TextChunkRun& run, uint32_t offset) {
    StreamState& s = run.instance->state;
    const uint64_t start = uint64_t{run.toldPosition} + offset + 1;
    const uint64_t end = uint64_t{run.toldPosition} + s.chunkLength;
    if (end <= start) {
        run.stopped = true;
        return;
    }
    RangeStreamParams range{s.hostIo, start, end};
    if (io::OpenDerived(s.hostIo, &run.rangeStream, kDerivedRange, &range) != kIoOk || !run.rangeStream) {
        run.stopped = true;
        return;
    }
    InflatedStreamParams inflate{};
    inflate.base = run.rangeStream;
    inflate.mode = kInflateModeText;
    if (io::OpenDerived(run.rangeStream, &run.inflatedStream, kDerivedInflate, &inflate) != kIoOk ||
        !run.inflatedStream) {
        run.stopped = true;
        return;
    }
    PutDecompressedChars(run.instance, run.inflatedStream, FieldCharset(run, TextField::Text), &run.batch);
    run.consumed = s.chunkLength;  // the rest of the chunk came through the derived streams
}

// One block of chunk data; `blockOffset` is where it starts in the chunk data.
void RunTextStates(TextChunkRun& run, const uint8_t* block, uint32_t length, uint32_t blockOffset) {
    const FilterInstance* in = run.instance;
    uint32_t i = 0;
    while (i < length && !run.stopped) {
        switch (run.state) {
            case TextField::Keyword:
            case TextField::LanguageTag:
            case TextField::TranslatedKeyword: {
                const uint32_t charset = FieldCharset(run, run.state);
                const void* nul = std::memchr(block + i, 0, length - i);
                const uint32_t end = nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - block) : length;
                AppendUnits(in, &run.batch, block + i, end - i, charset);
                FlushUnits(in, &run.batch, charset);
                if (!nul) {
                    i = length;  // the field goes on in the next block
                    break;
                }
                if (run.state == TextField::Keyword) hostcall::EndTag(in, kTagKeyword, kKeywordCloseId);
                run.state = FieldAfterNul(run);
                i = end + 1;
                break;
            }
            case TextField::CompressionFlag:
                if (block[i] == kCompressedFlagSet) run.compressed = true;
                run.state = TextField::CompressionMethod;
                ++i;
                break;
            case TextField::CompressionMethod:
                if (run.compressed && block[i] != kCompressionDeflate) {
                    run.stopped = true;
                    break;
                }
                run.state = run.kind->afterMethod;
                ++i;
                break;
            case TextField::Text:
                if (run.compressed) {
                    PutCompressedText(run, blockOffset + i);
                } else {
                    const uint32_t charset = FieldCharset(run, TextField::Text);
                    AppendUnits(in, &run.batch, block + i, length - i, charset);
                    FlushUnits(in, &run.batch, charset);
                }
                i = length;
                break;
        }
    }
}

ChunkEnd PutTextChunkOfKind(FilterInstance* instance, const TextChunkKind& kind) {
    StreamState& s = instance->state;
    TextChunkRun run;
    run.instance = instance;
    run.kind = &kind;
    run.consumed = 0;
    run.state = TextField::Keyword;
    run.compressed = kind.alwaysCompressed;
    run.stopped = false;
    run.rangeStream = nullptr;
    run.inflatedStream = nullptr;
    run.batch.count = 0;

    const bool told = io::Tell(s.hostIo, &run.toldPosition) == kIoOk;
    if (!told) run.toldPosition = 0;
    if (told && s.chunkLength >= kind.minimumLength &&
        uint64_t{run.toldPosition} + s.chunkLength <= UINT32_MAX) {
        run.elementId = s.save.nextTagId;
        hostcall::BeginTag(instance, kTagElement, run.elementId, &run.elementId);
        hostcall::BeginTag(instance, kTagKeyword, run.elementId, &run.elementId);

        while (run.consumed < s.chunkLength) {
            const uint32_t left = s.chunkLength - run.consumed;
            const uint32_t want = left < kScratchSize ? left : kScratchSize;
            // Whole blocks, however the host's reads come: text goes to the host in
            // one batch per block, so a host that reads short sees the same calls.
            uint32_t got = 0;
            const int32_t r = io::ReadFull(s.hostIo, s.scratch, want, &got);
            if (got == 0) break;
            const uint32_t blockOffset = run.consumed;
            run.consumed += got;
            RunTextStates(run, s.scratch, got, blockOffset);
            if (r != kIoOk || run.stopped) break;
        }

        if (run.state == TextField::Keyword) hostcall::EndTag(instance, kTagKeyword, kKeywordCloseId);
        hostcall::EndTag(instance, kTagElement, run.elementId);
        s.save.nextTagId = run.elementId + 1;

        if (run.inflatedStream) io::Close(run.inflatedStream);
        if (run.rangeStream) io::Close(run.rangeStream);
    }
    // Back to the chunk's first data byte whenever the position is known, 0 included.
    if (!told) return {kIoOk, 0};  // nothing read: hostIo still stands there
    return {io::Seek(s.hostIo, kSeekAbsolute, static_cast<int32_t>(run.toldPosition)), 0};
}

}  // namespace

ChunkEnd PutTextChunk(FilterInstance* instance) { return PutTextChunkOfKind(instance, kPlainText); }
ChunkEnd PutCompressedTextChunk(FilterInstance* instance) { return PutTextChunkOfKind(instance, kCompressedText); }
ChunkEnd PutInternationalTextChunk(FilterInstance* instance) {
    return PutTextChunkOfKind(instance, kInternationalText);
}

ChunkEnd RouteInternationalTextChunk(FilterInstance* instance) {
    StreamState& s = instance->state;
    uint32_t told = 0;
    // With no known position nothing may be read: there would be no way back, and
    // without the keyword the chunk may be the packet, which is never text.
    if (io::Tell(s.hostIo, &told) != kIoOk) return {kIoOk, 0};
    if (s.chunkLength < kSmallestXmpChunk) return PutInternationalTextChunk(instance);
    // Only bytes read now count: scratch may still hold an earlier chunk, and a host
    // may deliver the keyword in pieces.
    uint32_t have = 0;
    const int32_t read = io::ReadFull(s.hostIo, s.scratch, kXmpKeywordBytes, &have);
    const bool isXmp = IsXmpKeyword(s.scratch, have);
    // A failure that cut short what could still be the keyword decides nothing.
    const bool undecided =
        io::Failed(read) && have < kXmpKeywordBytes && std::memcmp(s.scratch, kXmpKeyword, have) == 0;
    if (isXmp) PutXmpPacket(instance, told);
    const int32_t back = io::Seek(s.hostIo, kSeekAbsolute, static_cast<int32_t>(told));
    if (back != kIoOk || isXmp || undecided) return {back, 0};
    return PutInternationalTextChunk(instance);
}
