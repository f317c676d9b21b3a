// The PngSuite files that a strict decoder must refuse (x*.png), as this filter
// treats them: it never examines the signature or any CRC, checks IHDR, and stops
// the walk at the first IDAT or IEND.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/filter_run.h"
#include "tests/support/libpng_oracle.h"
#include "tests/support/static_api.h"

namespace {

// Both tests build on this one directory: the cases open their files in it, and the last test
// lists it to find x files that have no case.
const std::string kSuite = PNGSUITE_DIR;

enum class Outcome {
    LikeReference,  // decodes to exactly the host calls of the reference file
    OpenRefused,    // VwStreamOpen answers 9 and calls no host routine
    NoImageData,    // described, but every read only sends break code 2
};

// The reference is read only for LikeReference and must not be null there, because it is appended
// to a std::string; the other outcomes leave it null. The reason is put into the trace of every
// case, so it is needed in each entry.
struct CorruptCase {
    const char* file;
    Outcome outcome;
    const char* reference;  // for LikeReference
    const char* why;
};

const CorruptCase kCases[] = {
    {"xs1n0g01.png", Outcome::LikeReference, "basn0g01.png", "signature byte 1 changed; never read"},
    {"xs2n0g01.png", Outcome::LikeReference, "basn0g01.png", "signature byte 2 changed; never read"},
    {"xs4n0g01.png", Outcome::LikeReference, "basn0g01.png", "signature byte 4 changed; never read"},
    {"xs7n0g01.png", Outcome::LikeReference, "basn0g01.png", "signature byte 7 changed; never read"},
    {"xcrn0g04.png", Outcome::LikeReference, "basn0g04.png",
     "the signature's LF bytes turned into CR; nothing after the signature changed"},
    {"xcsn0g01.png", Outcome::LikeReference, "basn0g01.png", "wrong IDAT CRC; CRCs are never read"},
    {"xhdn0g08.png", Outcome::LikeReference, "basn0g08.png", "wrong IHDR CRC; CRCs are never read"},
    {"xc1n0g08.png", Outcome::OpenRefused, nullptr, "colour type 1"},
    {"xc9n2c08.png", Outcome::OpenRefused, nullptr, "colour type 9"},
    {"xd0n2c08.png", Outcome::OpenRefused, nullptr, "bit depth 0"},
    {"xd3n2c08.png", Outcome::OpenRefused, nullptr, "bit depth 3"},
    {"xd9n2c08.png", Outcome::OpenRefused, nullptr, "bit depth 99"},
    {"xlfn0g04.png", Outcome::OpenRefused, nullptr,
     "CR bytes turned into LF, the IHDR length among them: the first chunk is 10 bytes long"},
    {"xdtn0g01.png", Outcome::NoImageData, nullptr, "IEND follows gAMA: no IDAT chunk"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorruptCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.file; }

// Field-by-field equality of two recorded host calls. The header is compared as raw bytes, so
// every byte of it counts. A field added to Event goes unchecked until it is listed here too.
bool SameCall(const Event& a, const Event& b) {
    return a.rtn == b.rtn && std::equal(a.a, a.a + 4, b.a) && a.row == b.row && a.alpha == b.alpha &&
           a.units == b.units && std::memcmp(&a.header, &b.header, sizeof(BitmapHeader)) == 0 &&
           a.answer == b.answer && a.pointee == b.pointee && a.pointerNull == b.pointerNull;
}

class CorruptFiles : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFiles, EndAsDesigned) {
    const CorruptCase& c = GetParam();
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    RunOptions options;
    options.minReadCalls = 3;  // reads after the end (or a refusal) must stay harmless
    FilterRun run = RunFilter(StaticFilterApi(), kSuite + "/" + c.file, options);
    ASSERT_TRUE(run.streamOpened);
    // Holds for every outcome, refused opens included; as an EXPECT it lets the checks of the
    // outcome still run.
    EXPECT_EQ(run.derivedStreamsLeft, 0);
    switch (c.outcome) {
        case Outcome::LikeReference: {
            ASSERT_EQ(run.openStatus, kStatusOk);
            ASSERT_EQ(run.sectionStatus, kStatusOk);
            // The same options drive both runs, so the extra reads after the last row are asked of
            // both and the two event lists can be matched one to one.
            FilterRun ref = RunFilter(StaticFilterApi(), kSuite + "/" + c.reference, options);
            // Must end the test on a mismatch: the loop below uses indices of the first list in
            // the second.
            ASSERT_EQ(run.events.size(), ref.events.size());
            for (size_t i = 0; i < run.events.size(); ++i)
                ASSERT_TRUE(SameCall(run.events[i], ref.events[i]))
                    << "host call " << i << " (" << RtnName(run.events[i].rtn) << ") differs from " << c.reference;
            // Two runs of one filter could agree on the same wrong pixels, so the image is also
            // held against libpng's decode. The oracle gets the reference file, since a strict
            // decoder refuses the corrupt one.
            OracleImage want;
            std::string error;
            ASSERT_TRUE(DecodeWithOracle(kSuite + "/" + c.reference, &want, &error)) << error;
            EXPECT_EQ(run.image.rowsPlaced(), want.height);
            EXPECT_EQ(FirstDifference(run.image.pixels(), want.rgba, want.width), "");
            break;
        }
        case Outcome::OpenRefused:
            EXPECT_EQ(run.openStatus, kStatusBadStream);
            EXPECT_EQ(run.sectionStatus, kNotCalled);
            // The streamed message is evaluated only when the check fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(run.events.empty()) << RtnName(run.events.front().rtn);
            break;
        case Outcome::NoImageData: {
            ASSERT_EQ(run.openStatus, kStatusOk);
            ASSERT_EQ(run.sectionStatus, kStatusOk);
            EXPECT_EQ(run.Count(Rtn::PutBitmapHeader), 1u);
            EXPECT_EQ(run.Count(Rtn::BailOut), 0u);
            EXPECT_EQ(run.Count(Rtn::PutScanLine) + run.Count(Rtn::PutAlphaScanLine), 0u);
            // Tied to minReadCalls above: with no rows to fetch, the reads made are exactly that
            // minimum. Change both together.
            ASSERT_EQ(run.readCalls, 3u);
            for (uint32_t call = 0; call < run.readCalls; ++call) {
                const std::vector<Event> ev = run.EventsOfRead(call);
                // Guards the ev[0] accesses below, and shows that a repeated read sends its break
                // again and nothing else.
                ASSERT_EQ(ev.size(), 1u) << "read " << call;
                EXPECT_EQ(ev[0].rtn, Rtn::PutBreak) << "read " << call;
                EXPECT_EQ(ev[0].a[0], kBreakNoMoreRows) << "read " << call;
            }
            // Described all the same: a 32 x 32 1-bit grey image whose rows never come.
            EXPECT_EQ(run.image.width(), 32u);
            EXPECT_EQ(run.image.rowsPlaced(), 0u);
            // Four bytes for each pixel, 32 * 32 * 4 = 4096 in all, still zero because no row was
            // placed.
            EXPECT_EQ(run.image.pixels(), std::vector<uint8_t>(32 * 32 * 4, 0));
            break;
        }
    }
}

// The test name is the file name without its last four characters, so xs1n0g01.png gives xs1n0g01.
// GoogleTest does not accept a dot in a parameter name, and two cases for one file would clash.
INSTANTIATE_TEST_SUITE_P(PngSuite, CorruptFiles, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.file;
    return n.substr(0, n.size() - 4);
});

TEST(CorruptFiles, EveryXFileHasAnExpectation) {
    DIR* d = opendir(kSuite.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> missing;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size test comes before the subtraction, which would wrap around for names under four
        // characters. Directory entries such as "." and ".." drop out at the first letter.
        if (n.empty() || n[0] != 'x' || n.size() < 5 || n.compare(n.size() - 4, 4, ".png") != 0) continue;
        bool found = false;
        for (const CorruptCase& c : kCases) found = found || n == c.file;
        // Collected rather than asserted inside the loop, so that closedir is reached whatever is
        // found.
        if (!found) missing.push_back(n);
    }
    closedir(d);
    EXPECT_TRUE(missing.empty()) << missing.front();
}

}  // namespace
