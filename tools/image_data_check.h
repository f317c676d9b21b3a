// The image data's own damage, found in the decode's one inflate: the host's
// decompressing stream reports to this watch what it inflates and how the data end
// (host/inflate_stream.h), and the check reads the zlib header and the Adler-32
// checksum from the IDAT bytes pnghost holds. Nothing is inflated for it alone but
// the data past the last row, up to where the end must come, so a file the decode
// never reads (refused by the open or a cap) costs no inflate at all.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/inflate_stream.h"
#include "tools/damage_scan.h"

class ImageDataCheck final : public InflateWatch {
public:
    // `layout`: the IHDR as the file has it, for the rows (null: rows unchecked);
    // `parts`: the first run of IDAT chunks in `file`.
    ImageDataCheck(const ImageLayout* layout, std::span<const uint8_t> file, const std::vector<ImageDataPart>& parts);
    ~ImageDataCheck();
    ImageDataCheck(const ImageDataCheck&) = delete;
    ImageDataCheck& operator=(const ImageDataCheck&) = delete;

    void Inflated(uint64_t at, const uint8_t* bytes, uint64_t n) override;
    void Ended(const InflateEndNote& end) override;
    uint64_t FinishAt() override;
    void Closed(uint64_t inflatedBytes) override { inflated_ += inflatedBytes; }

    // Once the decode is over: the findings in the image data as they came, and
    // those of how the data ended (told after every chunk's).
    void Finish(std::vector<Damage>* inData, std::vector<Damage>* atEnd);
    // Bytes the decode inflated, repeats included.
    uint64_t inflated() const { return inflated_; }

private:
    class RowWalk;
    void Add(std::vector<Damage>* to, const char* kind, std::string text, int32_t pass = -1, int64_t row = -1);
    bool HeaderFine();
    void CheckRows(const uint8_t* part, uint64_t at, uint64_t n);
    // `n` bytes of the joined image data from `at`; false where the IDAT chunks end.
    bool JoinedBytes(uint64_t at, uint8_t* out, size_t n) const;

    std::span<const uint8_t> file_;
    const std::vector<ImageDataPart>& parts_;
    std::vector<RowWalk> rows_;  // empty when the layout is unknown
    uint64_t rowsEnd_;           // where the stored rows end, saturated
    bool headerFine_;
    bool read_ = false;          // the decode read the image data
    bool stopped_ = false;       // no further byte is looked at
    bool ended_ = false;
    InflateEndNote end_{};
    uint64_t frontier_ = 0;      // bytes looked at so far
    uint64_t inflated_ = 0;
    uint64_t badRows_ = 0;
    std::vector<Damage> inData_, atEnd_;
};
