// pnghost trace: one line per host call, in order, between the entry points.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/png_builder.h"
#include "tests/support/run_process.h"

namespace {

// The build supplies the folder as a macro; only the second test reads from it.
const std::string kSuiteDir = PNGSUITE_DIR;

// getline drops the newline, so empty text gives no lines and a newline at the very end adds no
// empty one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Index of the first line at or after `from` that starts with `prefix`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    // A start at or past the end skips the loop and gives -1, the same answer as no match.
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    return -1;
}

// Traces a tiny image built here and matches arguments as well as call names, so tag ids, the
// colour and alpha split and the byte cut are all pinned.
TEST(Trace, EveryHostCallInOrder) {
    ScopedTempDir tmp;
    const std::string dir = tmp.path, in = dir + "/t.png";
    // 12 x 2 RGBA: rows of 12 pixels, the trace cuts them after the byte limit.
    std::vector<Bytes> rows(2, Bytes(48));
    // Each value shows its place in the row. Every fourth byte is alpha, so row 0 splits into
    // colour 00 01 02 04 and alpha 03 07 0b 0f; row 1 repeats f0 to ff, which gives alpha f3 f7 fb
    // ff.
    for (size_t i = 0; i < 48; ++i) rows[0][i] = static_cast<uint8_t>(i), rows[1][i] = static_cast<uint8_t>(0xF0 + i % 16);
    // The one-entry PLTE gives the palette check below something to catch. The tEXt data is
    // keyword K, a NUL and text v, which reach the host as two separate SoRtnPutChars calls.
    WriteFileBytes(in, PngBuilder()
                           .Ihdr(12, 2, 8, 6)
                           .Chunk("PLTE", {1, 2, 3})
                           .Chunk("tEXt", {'K', 0, 'v'})
                           .Idat(FilterRows(rows, 4, 0))
                           .Iend()
                           .Build());
    // One row per call turns the two rows into VwStreamRead #0 and #1.
    ProcessResult r = RunPnghost({"trace", in, "--rows-per-call", "1", "--bytes", "4", "--break-after-section"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> l = Lines(r.out);
    // Steps are line prefixes: the bitmap header step ends at the height, so the fields after it
    // are not checked. The keyword tag opens with id 503 but closes with 4294967295.
    const char* order[] = {
        "> VwStreamOpen",
        "< VwStreamOpen = 0",
        "> VwStreamSection",
        "  SoRtnSectionStart(0x8000)",
        "  SoRtnBeginTag(0xa0010004, 500, &235)",
        "  SoRtnBeginTag(0xa0100000, 235, null)",
        "  SoRtnPutCode(257)",
        "  SoRtnPutPropertyHeader(2, 0, 235)",
        "  SoRtnPutPropertyValue(1, 0, &12)",
        "  SoRtnEndTag(0xa0010004, 500)",
        "  SoRtnBeginTag(0xa0010004, 502, &237)",
        "  SoRtnPutPropertyValue(1, 0, &32)",
        "  SoRtnSectionKind(4, 0, 0)",
        "  SoRtnBeginTag(0xa0010004, 503, &503)",
        "  SoRtnBeginTag(0x201c0000, 503, &503)",
        "  SoRtnPutChars(1, 0x00080101, \"K\")",
        "  SoRtnEndTag(0x201c0000, 4294967295)",
        "  SoRtnPutChars(1, 0x00080101, \"v\")",
        "  SoRtnEndTag(0xa0010004, 503)",
        "  SoRtnPutBitmapHeader(headerSize=52 imageKind=16 width=12 height=2",
        "  SoRtnPutBreak(2, 0) -> 1",
        "< VwStreamSection = 0",
        "> VwStreamRead #0",
        "  SoRtnPutAlphaScanLine(36 bytes: 00 01 02 04 ... | alpha 12 bytes: 03 07 0b 0f ..., format 1)",
        "  SoRtnPutBreak(8, 0) -> 1",
        "< VwStreamRead #0 = 0",
        "> VwStreamRead #1",
        "  SoRtnPutAlphaScanLine(36 bytes: f0 f1 f2 f4 ... | alpha 12 bytes: f3 f7 fb ff ..., format 1)",
        "< VwStreamRead #1 = 0",
        "> VwStreamClose",
        "< VwStreamClose",
        "> VwFreeProc",
        "< VwFreeProc",
    };
    int at = 0;
    for (const char* step : order) {
        // Searching on from the line after the last match enforces the order, yet lets unlisted
        // lines stand between two steps.
        int found = Find(l, step, at);
        ASSERT_GE(found, 0) << "missing, or out of order: " << step << "\n" << r.out;
        at = found + 1;
    }
    // This needs its own search over the whole trace, because the ordered walk passes over
    // unexpected lines.
    EXPECT_EQ(Find(l, "  SoRtnBeginPalette"), -1) << "no palette for an RGBA image";
    EXPECT_EQ(r.out.find("[user words"), std::string::npos) << "every call carried the host's user words";
    for (const std::string& line : l)
        EXPECT_TRUE(line.empty() || line[0] == '#' || line[0] == '>' || line[0] == '<' || line.compare(0, 7, "  SoRtn") == 0)
            << line;
}

// The two runs are separate processes, where addresses may differ, so the outputs can only be
// equal if objects are printed by id.
TEST(Trace, TwoTracesOfOneFileDiffClean) {
    // Text, XMP and a repeated read call: every kind of line a trace has.
    const std::vector<std::string> args = {"trace", std::string(SOURCE_DIR) + "/samples/showcase.png",
                                           kSuiteDir + "/basi3p02.png", "--resume-check", "--rows-per-call", "16"};
    ProcessResult first = RunPnghost(args), second = RunPnghost(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_NE(first.out.find("VwSetUser(host#1, "), std::string::npos) << "the host by its id, not its address";
    EXPECT_NE(first.out.find("on io#2"), std::string::npos) << "each file's stream by its id";
}

}  // namespace
