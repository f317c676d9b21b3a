// Every valid PngSuite file through the filter and the image assembler, compared
// pixel by pixel with the libpng oracle.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/streams.h"
#include "tests/support/filter_run.h"
#include "tests/support/libpng_oracle.h"
#include "tests/support/static_api.h"

namespace {

const std::string kSuite = PNGSUITE_DIR;

std::vector<std::string> ValidSuiteFiles() {
    std::vector<std::string> names;
    if (DIR* d = opendir(kSuite.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0 && n[0] != 'x') names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files whose expected image follows a rule of this filter rather than what a
// general-purpose decoder shows. The oracle's counters must show that the rule was
// met, so a note cannot go stale.
enum class Rule {
    SixteenBitKeyIgnored,  // delivered rows hold high bytes only: the key stays unmatched, pixels opaque
    KeyOnUnmappedSamples,  // non-interlaced, so the key meets the file's samples as they are
    GammaOnInterlacedRows,  // gAMA 1.0 selects q = 10: every byte of these interlaced rows is mapped
};

const std::map<std::string, Rule> kRules = {
    {"tbbn2c16.png", Rule::SixteenBitKeyIgnored},
    {"tbgn2c16.png", Rule::SixteenBitKeyIgnored},
    {"tbwn0g16.png", Rule::SixteenBitKeyIgnored},
    {"tbbn0g04.png", Rule::KeyOnUnmappedSamples},
    {"tbrn2c08.png", Rule::KeyOnUnmappedSamples},
    {"basi0g04.png", Rule::GammaOnInterlacedRows},
    {"basi0g08.png", Rule::GammaOnInterlacedRows},
    {"basi0g16.png", Rule::GammaOnInterlacedRows},
    {"basi2c08.png", Rule::GammaOnInterlacedRows},
    {"basi2c16.png", Rule::GammaOnInterlacedRows},
    {"basi4a08.png", Rule::GammaOnInterlacedRows},
    {"basi4a16.png", Rule::GammaOnInterlacedRows},
    {"basi6a08.png", Rule::GammaOnInterlacedRows},
    {"basi6a16.png", Rule::GammaOnInterlacedRows},
    {"bgai4a08.png", Rule::GammaOnInterlacedRows},
    {"bgai4a16.png", Rule::GammaOnInterlacedRows},
};

void CheckRule(const std::string& file, const OracleImage& o) {
    auto it = kRules.find(file);
    if (it == kRules.end()) {
        // Every other file decodes as any decoder shows it, bar the gamma of its
        // interlaced 1-bit, 2-bit or palette rows, which is never applied.
        EXPECT_EQ(o.ignoredKeyMatches, 0u) << file;
        EXPECT_EQ(o.clampedIndices, 0u) << file;  // no suite file has indices beyond its palette
        EXPECT_EQ(o.indicesBeyondPalette, 0u) << file;
        if (o.gammaQ != 0) {
            EXPECT_TRUE(o.colorType == 3 || o.bitDepth <= 2) << file << ": unexpected gamma";
        }
        return;
    }
    switch (it->second) {
        case Rule::SixteenBitKeyIgnored:
            EXPECT_GT(o.ignoredKeyMatches, 0u) << file;
            EXPECT_EQ(o.keyedPixels, 0u) << file;
            break;
        case Rule::KeyOnUnmappedSamples:
            EXPECT_GT(o.keyedPixels, 0u) << file;
            EXPECT_EQ(o.gammaQ, 0) << file;
            break;
        case Rule::GammaOnInterlacedRows:
            EXPECT_EQ(o.gammaQ, 10) << file;
            break;
    }
}

// The header, palette and transparency entries the host must receive, from the file.
void CheckDescription(const std::string& file, const OracleImage& o, const FilterRun& run) {
    const int ct = o.colorType, depth = o.bitDepth;
    const uint32_t kind = ct == 3 ? 8 : (ct & 2) ? 16 : (depth == 1 ? 4 : 2);
    const uint32_t bpp = (ct & 2) && ct != 3 ? 24 : depth == 2 ? 4 : std::min(depth, 8);
    uint32_t transparency = ct == 4 ? 0x1020 : ct == 6 ? 0x1001 : 0;
    uint32_t value = 0;
    if (ct == 3 && o.paletteTransparency) transparency = 4;
    if ((ct == 0 || ct == 2) && o.hasKey) {
        transparency = 8;
        value = ct == 0 ? o.keyGrey : (o.keyRed & 0xFF) | (o.keyGreen & 0xFF) << 8 | (o.keyBlue & 0xFF) << 16;
    }
    const BitmapHeader& h = run.image.header();
    EXPECT_EQ(h.imageKind, kind) << file;
    EXPECT_EQ(h.bitsPerPixel, bpp) << file;
    EXPECT_EQ(h.width, o.width) << file;
    EXPECT_EQ(h.height, o.height) << file;
    EXPECT_EQ(h.transparencyKind, transparency) << file;
    EXPECT_EQ(h.transparentValue, value) << file;
    // A truecolour image's suggested palette (pp0n2c16, pp0n6a08) is never reported.
    EXPECT_EQ(run.Count(Rtn::PutPaletteEntry), ct == 3 ? o.paletteSize : 0u) << file;
    EXPECT_EQ(run.Count(Rtn::PutTransparencyEntry), ct == 3 && o.paletteTransparency ? o.paletteSize : 0u)
        << file;
}

class PngSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(PngSuite, DecodesLikeTheOracle) {
    const std::string file = GetParam();
    const std::string path = kSuite + "/" + file;
    OracleImage want;
    std::string error;
    ASSERT_TRUE(DecodeWithOracle(path, &want, &error)) << file << ": " << error;
    CheckRule(file, want);

    FilterRun run = RunFilter(StaticFilterApi(), path);
    ASSERT_TRUE(run.streamOpened) << file;
    ASSERT_EQ(run.openStatus, kStatusOk) << file;
    ASSERT_EQ(run.sectionStatus, kStatusOk) << file;
    ASSERT_TRUE(run.image.haveImage()) << file << ": " << run.image.error();
    CheckDescription(file, want, run);
    EXPECT_EQ(run.image.rowsPlaced(), want.height) << file << ": rows delivered";
    EXPECT_EQ(run.image.rowsRefused(), 0u) << file << ": " << run.image.error();
    EXPECT_EQ(run.Count(Rtn::BailOut), 0u) << file;
    EXPECT_EQ(run.derivedStreamsLeft, 0) << file << ": a derived stream was left open";
    // One call delivers everything and ends with break 2; the next has nothing more.
    EXPECT_EQ(run.readCalls, 2u) << file;
    const std::vector<Event> first = run.EventsOfRead(0);
    ASSERT_FALSE(first.empty()) << file;
    EXPECT_EQ(first.back().rtn, Rtn::PutBreak) << file;
    EXPECT_EQ(first.back().a[0], kBreakNoMoreRows) << file;
    EXPECT_EQ(run.CountBreaks(kBreakRowDone), want.height) << file;
    const std::vector<Event> second = run.EventsOfRead(1);
    ASSERT_EQ(second.size(), 1u) << file;
    EXPECT_EQ(second[0].rtn, Rtn::PutBreak);
    EXPECT_EQ(second[0].a[0], kBreakNoMoreRows);

    const std::string diff = FirstDifference(run.image.pixels(), want.rgba, want.width);
    EXPECT_EQ(diff, "") << file << " (colour type " << int(want.colorType) << ", depth " << int(want.bitDepth)
                        << (want.interlace ? ", interlaced" : "") << ", gamma q " << want.gammaQ << ")";
}

INSTANTIATE_TEST_SUITE_P(Valid, PngSuite, ::testing::ValuesIn(ValidSuiteFiles()), [](const auto& info) {
    std::string n = info.param.substr(0, info.param.size() - 4);
    return n;
});

TEST(PngSuiteFiles, AreThere) {
    const std::vector<std::string> files = ValidSuiteFiles();
    ASSERT_FALSE(files.empty()) << "no PngSuite files in " << kSuite;
    for (const auto& [file, rule] : kRules)
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
}

// Reading a few rows per call exercises the row caches between calls: the image
// must come out the same as from one call.
TEST(PngSuite, ManyReadCallsGiveTheSameImage) {
    for (const char* file : {"basn0g02.png", "basn2c16.png", "basi0g04.png", "basi6a08.png", "s37i3p04.png",
                             "f04n2c08.png", "tbbn0g04.png"}) {
        const std::string path = kSuite + "/" + file;
        FilterRun whole = RunFilter(StaticFilterApi(), path);
        RunOptions few;
        few.rowsPerCall = 3;
        few.maxReadCalls = 64;
        FilterRun parts = RunFilter(StaticFilterApi(), path, few);
        ASSERT_TRUE(whole.image.haveImage()) << file;
        EXPECT_EQ(parts.image.rowsPlaced(), whole.image.height()) << file;
        EXPECT_GT(parts.readCalls, whole.image.height() / 3) << file;
        EXPECT_EQ(FirstDifference(parts.image.pixels(), whole.image.pixels(), whole.image.width()), "") << file;
    }
}

// The assembler gives the same image from the recorded calls as it did live.
TEST(PngSuite, RecordedEventsAssembleLikeLiveOnes) {
    for (const char* file : {"basn3p04.png", "tm3n3p02.png", "basi4a16.png"}) {
        const std::string path = kSuite + "/" + file;
        FilterRun run = RunFilter(StaticFilterApi(), path);
        AssemblerOptions o;
        o.fileBitDepth = FileBitDepth(path);
        ImageAssembler replay = AssembleEvents(run.events, o);
        ASSERT_TRUE(run.image.haveImage()) << file;
        EXPECT_EQ(FirstDifference(replay.pixels(), run.image.pixels(), run.image.width()), "") << file;
    }
}

}  // namespace
