// Hosts whose streams deliver fewer bytes than asked, as pipes and archive members
// do: the file stream, the range streams and the decompressing streams, each in turn
// capped to a few bytes a read; and hosts whose decompressor steps back and re-reads
// its input. Every valid PngSuite file, the inputs kept beside the golden records and
// a few crafted files must make exactly the host calls, rows included, that they make
// when every read comes whole and in order.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/drive_rows.h"
#include "host/inflate_stream.h"
#include "host/streams.h"
#include "tests/support/call_record.h"
#include "tests/support/png_builder.h"
#include "tests/support/static_api.h"

namespace {

enum class Capped { File, Range, Inflate };

struct CapCase {
    Capped stream;
    uint32_t cap;
    InflateRewind rewind = InflateRewind::Off;
};

// Caps of the derived streams are taken at their open, which the filter makes.
struct DerivedCaps {
    uint32_t range, inflate;
    InflateRewind rewind;
    explicit DerivedCaps(const CapCase& c)
        : range(SetDefaultRangeReadCap(c.stream == Capped::Range ? c.cap : 0)),
          inflate(SetDefaultInflateReadCap(c.stream == Capped::Inflate ? c.cap : 0)),
          rewind(SetDefaultInflateRewind(c.rewind)) {}
    ~DerivedCaps() {
        SetDefaultRangeReadCap(range);
        SetDefaultInflateReadCap(inflate);
        SetDefaultInflateRewind(rewind);
    }
};

struct Drive {
    uint32_t flags;
    uint32_t rowsPerCall;
};
// All rows in one call; and the XMP packet through the host's reader (a range
// stream) with rows three at a time.
constexpr Drive kDrives[] = {{0, 0}, {kFileFlagXmpProperties, 3}};

std::string Record(const Bytes& file, const Drive& d, const CapCase& c, std::vector<Event>* kept = nullptr) {
    StreamFaults faults;
    if (c.stream == Capped::File) faults.maxRead = c.cap;  // from byte 0
    const DerivedCaps caps(c);
    HostIo* io = OpenMemoryStream(file, faults);
    std::string out;
    {
        Session s(StaticFilterApi());
        s.host.rowsPerCall = d.rowsPerCall;
        auto mark = [&](const char* what, uint32_t status) {
            out += std::string("> ") + what + " = " + std::to_string(status) + "\n";
            out += CallRecord(s.host.events, &s.host);
            if (kept) kept->insert(kept->end(), s.host.events.begin(), s.host.events.end());
            s.host.events.clear();
        };
        RowDriver drive(s);
        drive.hooks.afterRead = [&](const ReadCallDone& c) {
            mark("read", c.status);
            return true;
        };
        const uint16_t open = drive.Open(io, d.flags);
        mark("open", open);
        if (open == kStatusOk) {
            const uint16_t section = drive.Section();
            mark("section", section);
            if (section == kStatusOk) drive.ReadRows(RowsLoop{});
        }
        s.Close();
        mark("close", 0);
    }
    CloseBaseStream(io);
    return out;
}

Bytes Latin(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Text of every kind around a palette of 256 entries (768 bytes: one read that a
// capped stream delivers in pieces) with its transparency, and image data in small
// IDAT chunks.
Bytes TextAndFullPalette() {
    Bytes palette(768), alphas(256), rows;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < alphas.size(); ++i) alphas[i] = static_cast<uint8_t>(255 - i);
    for (uint32_t y = 0; y < 6; ++y) {
        rows.push_back(static_cast<uint8_t>(y % 5));
        for (uint32_t x = 0; x < 40; ++x) rows.push_back(static_cast<uint8_t>(x * 13 + y * 41));
    }
    std::string longText;
    for (int i = 0; i < 600; ++i) longText += "line " + std::to_string(i) + " of a long comment\n";
    PngBuilder b;
    b.Signature()
        .Ihdr(40, 6, 8, 3)
        .Chunk("gAMA", Be32(45455))
        .Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
        .Chunk("PLTE", palette)
        .Chunk("tRNS", alphas)
        .Chunk("tEXt", Cat({Latin("Title"), {0}, Latin("Short reads \xE9t\xE9")}))
        .Chunk("zTXt", Cat({Latin("Comment"), {0, 0}, Zlib(Latin(longText))}))
        .Chunk("iTXt", Cat({Latin("Author"), {0, 0, 0}, Latin("en"), {0}, Latin("Autor"), {0}, Latin("caf\xC3\xA9")}))
        .Chunk("iTXt", Cat({Latin("Description"), {0, 1, 0}, Latin("de"), {0, 0}, Zlib(Latin(longText + "\xC3\xBC"))}))
        .Idat(rows, 5)
        .Iend();
    return b.Build();
}

// A later, empty palette leaves paletteCount at 0 with the clamp still set: indices
// are then delivered as stored.
Bytes PaletteEmptiedLater() {
    Bytes rows;
    for (uint32_t y = 0; y < 3; ++y) rows.insert(rows.end(), {0, 1, 5, 9, 200, static_cast<uint8_t>(y)});
    PngBuilder b;
    b.Signature().Ihdr(5, 3, 8, 3).Chunk("PLTE", Bytes(18, 9)).Chunk("PLTE", {}).Idat(rows, 3).Iend();
    return b.Build();
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n[0] != '.' && n != "LICENSE" && n != "README") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Input {
    std::string name;
    Bytes bytes;
};

// Valid PngSuite files (x* are the corrupt ones), the golden inputs and the crafted
// files, each with its record under whole reads.
const std::vector<std::pair<Input, std::vector<std::string>>>& Inputs() {
    static const auto inputs = [] {
        std::vector<Input> files;
        for (const std::string& n : Names(PNGSUITE_DIR))
            if (n[0] != 'x' && n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                files.push_back({n, ReadFileBytes(std::string(PNGSUITE_DIR) + "/" + n)});
        const std::string golden = std::string(SOURCE_DIR) + "/tests/data/golden/inputs";
        // The wrap-* inputs claim sizes whose row buffers take seconds to set up, and
        // read no image data worth capping; the golden records cover them.
        for (const std::string& n : Names(golden))
            if (n.rfind("wrap-", 0) != 0) files.push_back({n, ReadFileBytes(golden + "/" + n)});
        files.push_back({"text-and-full-palette", TextAndFullPalette()});
        files.push_back({"palette-emptied-later", PaletteEmptiedLater()});
        std::vector<std::pair<Input, std::vector<std::string>>> out;
        for (Input& f : files) {
            std::vector<std::string> records;
            for (const Drive& d : kDrives) records.push_back(Record(f.bytes, d, {Capped::File, 0}));
            out.emplace_back(std::move(f), std::move(records));
        }
        return out;
    }();
    return inputs;
}

class ReadingHosts : public ::testing::TestWithParam<CapCase> {};

TEST_P(ReadingHosts, SameCallsAndRowsAsWholeReads) {
    const auto& inputs = Inputs();
    ASSERT_GT(inputs.size(), 200u) << "PngSuite or the golden inputs missing";
    for (const auto& [input, whole] : inputs)
        for (size_t d = 0; d < std::size(kDrives); ++d) {
            SCOPED_TRACE(input.name + (d ? " xmp-properties, rows by 3" : " plain"));
            EXPECT_EQ(Record(input.bytes, kDrives[d], GetParam()), whole[d]);
        }
}

std::vector<CapCase> AllCaps() {
    std::vector<CapCase> cases;
    for (Capped stream : {Capped::File, Capped::Range, Capped::Inflate})
        for (uint32_t cap : {1u, 2u, 3u, 7u, 9u, 20u, 4096u}) cases.push_back({stream, cap});
    return cases;
}

std::string CapName(const ::testing::TestParamInfo<CapCase>& info) {
    const char* names[] = {"FileStream", "RangeStreams", "InflateStreams"};
    const char* rewinds[] = {"", "RewindingRelative", "RewindingAbsolute"};
    std::string name = rewinds[static_cast<int>(info.param.rewind)];
    if (info.param.cap) name += std::string(names[static_cast<int>(info.param.stream)]) + "AtMost" + std::to_string(info.param.cap);
    return name;
}

INSTANTIATE_TEST_SUITE_P(ShortReads, ReadingHosts, ::testing::ValuesIn(AllCaps()), CapName);
INSTANTIATE_TEST_SUITE_P(Rewinds, ReadingHosts,
                         ::testing::Values(CapCase{Capped::Inflate, 0, InflateRewind::Relative},
                                           CapCase{Capped::Inflate, 0, InflateRewind::Absolute},
                                           CapCase{Capped::File, 3, InflateRewind::Relative},
                                           CapCase{Capped::Range, 2, InflateRewind::Absolute}),
                         CapName);

// The crafted files do what they are for, read a byte at a time: all 256 palette
// entries and their transparency come, the four text chunks reach the host, and the
// emptied palette delivers index 200 as stored.
TEST(ReadingHosts, CraftedFilesShowWhatTheyAreFor) {
    std::vector<Event> events;
    Record(TextAndFullPalette(), kDrives[0], {Capped::File, 1}, &events);
    auto count = [&events](Rtn r) { return std::count_if(events.begin(), events.end(), [r](const Event& e) { return e.rtn == r; }); };
    EXPECT_EQ(count(Rtn::PutPaletteEntry), 256);
    EXPECT_EQ(count(Rtn::PutTransparencyEntry), 256);
    EXPECT_EQ(count(Rtn::PutScanLine), 6);
    std::vector<uint32_t> elements;
    for (const Event& e : events)
        if (e.rtn == Rtn::BeginTag && e.a[0] == kTagElement) elements.push_back(e.a[1]);
    EXPECT_EQ(elements, (std::vector<uint32_t>{500, 501, 502, 503, 504, 505, 506}));  // 3 properties, 4 texts

    events.clear();
    Record(PaletteEmptiedLater(), kDrives[0], {Capped::File, 1}, &events);
    std::vector<Bytes> rows;
    for (const Event& e : events)
        if (e.rtn == Rtn::PutScanLine) rows.push_back(Bytes(e.row.begin(), e.row.begin() + std::min<size_t>(4, e.row.size())));
    EXPECT_EQ(rows, (std::vector<Bytes>(3, Bytes{1, 5, 9, 200})));
}

}  // namespace
