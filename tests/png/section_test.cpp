#include <gtest/gtest.h>

#include "host/inflate_stream.h"
#include "host/option_store.h"
#include "png/chunk_types.h"
#include "png/image_data_stream.h"
#include "png/image_data_stream_state.h"
#include "png_test_util.h"
#include "decode/row_state.h"
#include "tests/support/filter_seams.h"

using namespace pngtest;

namespace {

constexpr uint32_t kWidth = 3, kHeight = 2;

// 2-bit indexed 3 x 2 (bits per pixel raised to 4 in the header the host receives).
PngBuilder IndexedImage() { return PngBuilder().Ihdr(kWidth, kHeight, 2, 3); }
// Three pixels of 2 bits take 6 bits, so 1 byte; with the filter byte before it a row has 2 bytes,
// and 2 rows give 4 zero bytes. Tests with other image sizes use the same data, because a section
// sets the image data up without needing enough of it for every row.
Bytes SomeIdat() { return Zlib(Bytes((1 + 1) * kHeight, 0)); }

// A session over a scripted stream whose decompressing stream opens as a stand-in,
// so what is tested here does not hang on the host's inflate.
struct SectionRun {
    Session session{StaticFilterApi()};
    // Must stay above io, whose initialiser wraps base.io: members are built in the order of
    // declaration and destroyed in reverse, so the memory stream outlives the fake around it.
    MemStream base;
    ScriptedIo io;
    FakeDerived fake{};
    int fakeCloses = 0;
    // The lambda looks at openSucceeds and hostInflate when the filter asks for the decompressing
    // stream, which happens in the section and not in the open. A test can therefore set them
    // after constructing the run, as long as it does so before Section().
    bool openSucceeds = true;
    bool hostInflate = false;  // the reference host's own decompressing stream
    uint32_t openedKind = 0, openedOne = 0;
    InflatedStreamParams params{};
    uint16_t openResult = 0;

    explicit SectionRun(Bytes file, StreamFaults faults = {}, uint64_t optionHandle = 0)
        : base(std::move(file), faults), io(base.io) {
        fake.io.close = FakeDerived::Close;
        fake.closes = &fakeCloses;
        // Captures this, and fake.closes and the stream handed out point into the object too, so a
        // SectionRun has to stay at the address where it was built.
        io.openDerived = [this](HostIo** out, uint32_t kind, void* p, uint32_t one) {
            openedKind = kind;
            openedOne = one;
            // The contents are copied, not the pointer, so that a test can look at the parameters
            // after the call has returned, whatever the caller does with its own struct.
            std::memcpy(&params, p, sizeof params);
            if (hostInflate) return HostOpenDerived(out, kind, p, one);
            // A refusal leaves *out as the caller had it; openedKind, openedOne and params are
            // already recorded by then, so they show the attempt even when it fails.
            if (!openSucceeds) return -1;
            *out = &fake.io;
            return 0;
        };
        // The result is kept instead of asserted, because the truncation test goes on to run a
        // section whatever the open answered. Tests that depend on a good open check openResult
        // themselves.
        openResult = session.Open(&io.io, 0, optionHandle);
    }
    ~SectionRun() { session.Close(); }
    uint16_t Section() { return session.Section(); }
    StreamState& State() { return session.instance->state; }
    // A reference to the host's live list, which grows with each section until host.Clear(). After
    // two sections without a Clear, CountOf counts the events of both.
    const std::vector<Event>& Events() { return session.host.events; }
    // The walk's reports: after the section kind, up to the BitmapHeader.
    std::vector<Event> Walk() {
        std::vector<Event> out;
        for (const Event& e : AfterSectionKind(Events())) {
            out.push_back(e);
            // Stopping at the first header leaves out what may follow it: the bail-out of a
            // refused decompressing stream and the closing break. Tests that care about those look
            // at Events() instead.
            if (e.rtn == Rtn::PutBitmapHeader) break;
        }
        return out;
    }
};

// Omitted arguments default to 0 and are still compared, so {Rtn::BeginPalette} demands three zero
// arguments. The two pointer fields count only for BeginTag and PutPropertyValue; for other kinds,
// setting them here checks nothing.
struct Expected {
    Rtn rtn;
    uint32_t a0 = 0, a1 = 0, a2 = 0;
    bool pointerNull = false;
    uint32_t pointee = 0;
};

void ExpectSequence(const std::vector<Event>& got, const std::vector<Expected>& want, const RecordingHost& host) {
    // The sizes must agree before the loop indexes got by want's positions. A failed ASSERT
    // returns from this function only, so the calling test carries on with its remaining checks.
    ASSERT_EQ(got.size(), want.size()) << Describe(got);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + ": " + Describe(got[i]));
        EXPECT_EQ(got[i].rtn, want[i].rtn);
        EXPECT_EQ(got[i].a[0], want[i].a0);
        EXPECT_EQ(got[i].a[1], want[i].a1);
        EXPECT_EQ(got[i].a[2], want[i].a2);
        // Each event has to carry the address of this very host together with kUser2, so a call
        // made with swapped or stale values fails even when its arguments are right.
        EXPECT_EQ(got[i].u1, reinterpret_cast<uint64_t>(&host));
        EXPECT_EQ(got[i].u2, RecordingHost::kUser2);
        if (want[i].rtn == Rtn::BeginTag || want[i].rtn == Rtn::PutPropertyValue) {
            EXPECT_EQ(got[i].pointerNull, want[i].pointerNull);
            EXPECT_EQ(got[i].pointee, want[i].pointee);
        }
    }
}

// Builds the 59 events that open a section: SectionStart, 19 for each of the three properties, and
// SectionKind. Every property takes one tag id, so a firstTag of 500 uses 500, 501 and 502 and
// leaves 503 for the next section. pixelBits is the figure the open stored as reportedPixelBits,
// not the bits per pixel of the bitmap header: the 2-bit image reports 2 here and 4 there.
std::vector<Expected> SectionOpening(uint32_t firstTag, uint32_t width, uint32_t height, uint32_t pixelBits) {
    std::vector<Expected> want = {{Rtn::SectionStart, 0x8000}};
    const uint32_t props[3][2] = {{235, width}, {236, height}, {237, pixelBits}};
    for (int k = 0; k < 3; ++k) {
        const uint32_t id = props[k][0], tag = firstTag + k;
        // The outer tag comes with a pointer to the property id, the inner content tag with a null
        // pointer; those are the two cases that pointerNull and pointee tell apart.
        want.push_back({Rtn::BeginTag, kTagElement, tag, 0, false, id});
        want.push_back({Rtn::BeginTag, kTagPropertyContent, id, 0, true, 0});
        for (int c = 0; c < 13; ++c) want.push_back({Rtn::PutCode, 257});
        want.push_back({Rtn::EndTag, kTagPropertyContent, id});
        want.push_back({Rtn::PutPropertyHeader, 2, 0, id});
        want.push_back({Rtn::PutPropertyValue, 1, 0, 0, false, props[k][1]});
        want.push_back({Rtn::EndTag, kTagElement, tag});
    }
    want.push_back({Rtn::SectionKind, 4, 0, 0});
    return want;
}

// The same file runs with three outcomes of opening the decompressing stream, and only a refusal
// changes what the host sees: one BailOut 9 between the bitmap header and the break. The section
// still returns 0 in that case, so a caller cannot learn of the refusal from the status.
TEST(Section, ExactHostCallSequence) {
    enum class Inflate { Host, StandIn, Refused };
    for (Inflate mode : {Inflate::Host, Inflate::StandIn, Inflate::Refused}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const bool opens = mode != Inflate::Refused;
        // Declared before the run because the option handle leads back to this store, which has to
        // be alive for as long as a section may read it.
        OptionStore store{};
        SetOption(&store, kHostOptionBreakAfterSection, 1);
        const Bytes file = IndexedImage()
                               .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
                               .Chunk("tRNS", {0x00, 0x40})
                               .Chunk("IDAT", SomeIdat())
                               .Iend()
                               .Build();
        SectionRun run(file, {}, OptionHandleOf(&store));
        run.openSucceeds = opens;
        run.hostInflate = mode == Inflate::Host;
        ASSERT_EQ(run.openResult, 0);
        ASSERT_EQ(run.Section(), 0);

        std::vector<Expected> want = SectionOpening(500, kWidth, kHeight, 2);
        // The palette entries are the PLTE bytes in file order. The transparency entries are 255
        // minus the tRNS alpha, repeated three times: 0x00 gives 255 and 0x40 gives 255 - 64 =
        // 191.
        const std::vector<Expected> rest = {
            {Rtn::BeginPalette},
            {Rtn::PutPaletteEntry, 1, 2, 3},
            {Rtn::PutPaletteEntry, 4, 5, 6},
            {Rtn::EndPalette},
            {Rtn::BeginTransparencyPalette},
            {Rtn::PutTransparencyEntry, 255, 255, 255},
            {Rtn::PutTransparencyEntry, 191, 191, 191},
            {Rtn::EndTransparencyPalette},
            {Rtn::PutBitmapHeader},
        };
        want.insert(want.end(), rest.begin(), rest.end());
        if (!opens) want.push_back({Rtn::BailOut, 9});
        want.push_back({Rtn::PutBreak, 2, 0});
        ExpectSequence(run.Events(), want, run.session.host);

        // The open leaves bitsPerPixel at 2 for this image, as the table in StreamOpen shows; the
        // section raises it to 4 before sending the header and keeps 4 in its own state as well.
        // transparencyKind likewise goes from 0 to 4 because of the tRNS chunk.
        const BitmapHeader h = Only(run.Events(), Rtn::PutBitmapHeader)[0].header;
        EXPECT_EQ(h.bitsPerPixel, 4u);
        EXPECT_EQ(h.imageKind, 8u);
        EXPECT_EQ(h.transparencyKind, 4u);
        EXPECT_EQ(run.State().save.nextTagId, 503u);
        EXPECT_EQ(run.State().bitmapHeader.bitsPerPixel, 4u);
    }
}

TEST(Section, SecondSectionDrawsTagsFromTheSameCounter) {
    SectionRun run(IndexedImage().Chunk("IDAT", SomeIdat()).Iend().Build());
    ASSERT_EQ(run.Section(), 0);
    run.session.host.Clear();
    ASSERT_EQ(run.State().save.nextTagId, 503u);
    // IHDR ends at 33: 8 signature bytes, then 4 of length, 4 of type, 13 of data and 4 of CRC.
    // The seek goes to the base stream directly, so it does not pass through the fake and cannot
    // use up a scripted failure there.
    run.base.io->seek(run.base.io, kSeekAbsolute, 33);
    ASSERT_EQ(run.Section(), 0);
    // Still 2 pixel bits, although the first section left 4 in the bitmap header. The property
    // must come from the separate reported value, or it would change from one section to the next.
    std::vector<Expected> want = SectionOpening(503, kWidth, kHeight, 2);
    want.push_back({Rtn::PutBitmapHeader});
    ExpectSequence(run.Events(), want, run.session.host);
    EXPECT_EQ(run.State().save.nextTagId, 506u);
}

TEST(Section, HostOption) {
    struct Case {
        const char* name;
        bool handle;
        bool stored;
        uint32_t value;
        bool breaks;
    };
    const Case cases[] = {
        {"no handle", false, false, 0, false},       {"bit 0 set", true, true, 1, true},
        {"other bits only", true, true, 0xFFFFFFFE, false}, {"all bits", true, true, 0xFFFFFFFF, true},
        {"option absent", true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionStore store{};
        if (c.stored) SetOption(&store, kHostOptionBreakAfterSection, c.value);
        // The neighbouring option is set in every case, so a lookup that took the wrong id would
        // produce a break in the cases that expect none.
        SetOption(&store, kHostOptionBreakAfterSection + 1, 1);
        SectionRun run(IndexedImage().Chunk("IDAT", SomeIdat()).Iend().Build(), {}, c.handle ? OptionHandleOf(&store) : 0);
        ASSERT_EQ(run.Section(), 0);
        // Marked as read even without a handle or a stored value: having asked is what counts, not
        // having found something.
        EXPECT_EQ(run.State().save.optionsRead, 1u);
        // The state holds 0 or 1 and not the option's raw value. Bit 0 alone decides, so
        // 0xFFFFFFFF is stored as 1 and 0xFFFFFFFE as 0.
        EXPECT_EQ(run.State().breakAfterSection, c.breaks ? 1u : 0u);
        EXPECT_EQ(run.Events().back().rtn, c.breaks ? Rtn::PutBreak : Rtn::PutBitmapHeader);
        if (c.breaks) {
            EXPECT_EQ(run.Events().back().a[0], 2u);
            EXPECT_EQ(CountOf(run.Events(), Rtn::PutBreak), 1);
        }
    }
}

TEST(Section, OptionIsReadOncePerStream) {
    OptionStore store{};
    SetOption(&store, kHostOptionBreakAfterSection, 0);
    SectionRun run(IndexedImage().Chunk("IDAT", SomeIdat()).Iend().Build(), {}, OptionHandleOf(&store));
    ASSERT_EQ(run.Section(), 0);
    EXPECT_EQ(CountOf(run.Events(), Rtn::PutBreak), 0);

    SetOption(&store, kHostOptionBreakAfterSection, 1);
    run.base.io->seek(run.base.io, kSeekAbsolute, 33);
    ASSERT_EQ(run.Section(), 0);
    EXPECT_EQ(CountOf(run.Events(), Rtn::PutBreak), 0);  // not asked again

    // A save record written back from before the first section asks again.
    SaveRecord save = run.State().save;
    // optionsRead is part of the save record while breakAfterSection is not, so writing the record
    // back with 0 makes the next section look the option up again and find the 1 set above.
    save.optionsRead = 0;
    run.session.api.setData(&save, run.session.instance);
    run.base.io->seek(run.base.io, kSeekAbsolute, 33);
    ASSERT_EQ(run.Section(), 0);
    EXPECT_EQ(run.Events().back().rtn, Rtn::PutBreak);

    // Once set, the break stays for the stream.
    SetOption(&store, kHostOptionBreakAfterSection, 0);
    run.base.io->seek(run.base.io, kSeekAbsolute, 33);
    run.session.host.Clear();
    ASSERT_EQ(run.Section(), 0);
    EXPECT_EQ(run.Events().back().rtn, Rtn::PutBreak);
}

// Every case is appended to a signature and a 2-bit indexed IHDR, and the walk's reports are
// compared by kind only. Two things are watched separately: whether the walk reported a failure
// through BailOut, and whether it ended on an IDAT, which alone decides if a decompressing stream
// is opened.
TEST(Section, ChunkWalk) {
    const Bytes plte1 = {9, 8, 7};
    struct Case {
        const char* name;
        Bytes chunks;  // after IHDR
        std::vector<Rtn> walk;
        bool imageData;
    };
    using R = Rtn;
    const std::vector<R> palette1 = {R::BeginPalette, R::PutPaletteEntry, R::EndPalette};
    auto with = [](std::vector<R> a, std::initializer_list<R> b) {
        a.insert(a.end(), b);
        return a;
    };
    auto chunks = [](const std::function<void(PngBuilder&)>& f) {
        // A builder without Ihdr writes no signature, so the result is bare chunks that can be
        // joined to the 33 bytes of IndexedImage().
        PngBuilder b;
        f(b);
        return b.Build();
    };
    // How the header read ends explains the odd pairs. No bytes at all is a failed read and gives
    // a BailOut, while 3 of 8 bytes count as an IEND and end the walk quietly. A length with bit
    // 31 set is a failure too, but the type is stored all the same, so an IDAT with such a length
    // still gets its image data set up.
    const Case cases[] = {
        {"IDAT right after IHDR", chunks([&](PngBuilder& b) { b.Chunk("IDAT", SomeIdat()).Iend(); }),
         {R::PutBitmapHeader}, true},
        {"file ends after IHDR: end of data is a failed read", {}, {R::BailOut, R::PutBitmapHeader}, false},
        {"file ends inside a header", {0, 0, 0}, {R::PutBitmapHeader}, false},
        {"IEND ends the walk", chunks([&](PngBuilder& b) { b.Iend().Chunk("PLTE", plte1); }),
         {R::PutBitmapHeader}, false},
        {"unknown critical chunk skipped",
         chunks([&](PngBuilder& b) { b.Chunk("ABCD", Bytes(10, 1)).Chunk("PLTE", plte1).Chunk("IDAT", SomeIdat()); }),
         with(palette1, {R::PutBitmapHeader}), true},
        {"ancillary chunks without handler skipped",
         chunks([&](PngBuilder& b) {
             b.Chunk("bKGD", {0}).Chunk("cHRM", Bytes(32, 0)).Chunk("sRGB", {0}).Chunk("PLTE", plte1).Iend();
         }),
         with(palette1, {R::PutBitmapHeader}), false},
        {"case matters in types", chunks([&](PngBuilder& b) { b.Chunk("pLTE", plte1).Chunk("IDAT", SomeIdat()); }),
         {R::PutBitmapHeader}, true},
        {"nothing after the first IDAT is looked at",
         chunks([&](PngBuilder& b) { b.Chunk("IDAT", SomeIdat()).Chunk("PLTE", plte1).Iend(); }),
         {R::PutBitmapHeader}, true},
        {"two palettes both reported",
         chunks([&](PngBuilder& b) { b.Chunk("PLTE", plte1).Chunk("PLTE", {1, 1, 1, 2, 2, 2}).Iend(); }),
         {R::BeginPalette, R::PutPaletteEntry, R::EndPalette, R::BeginPalette, R::PutPaletteEntry,
          R::PutPaletteEntry, R::EndPalette, R::PutBitmapHeader},
         false},
        {"wrong CRC handled alike",
         chunks([&](PngBuilder& b) { b.RawChunk(3, "PLTE", plte1, 0xDEADBEEF).Chunk("IDAT", SomeIdat()); }),
         with(palette1, {R::PutBitmapHeader}), true},
        {"length with bit 31 ends the walk",
         chunks([&](PngBuilder& b) { b.RawChunk(0x80000005, "tEXt", {'a', 0, 'b', 'c', 'd'}, 0).Chunk("PLTE", plte1); }),
         {R::BailOut, R::PutBitmapHeader}, false},
        {"IDAT length with bit 31: bail-out, image data still set up",
         chunks([&](PngBuilder& b) { b.RawChunk(0x80000005, "IDAT", Bytes(5, 0), 0).Iend(); }),
         {R::BailOut, R::PutBitmapHeader}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionRun run(Concat({IndexedImage().Build(), c.chunks}));
        ASSERT_EQ(run.Section(), 0);
        EXPECT_EQ(Kinds(run.Walk()), c.walk) << Describe(run.Walk());
        EXPECT_EQ(run.State().imageDataFound, c.imageData);
        EXPECT_EQ(run.State().inflated != nullptr, c.imageData);
        // 0 is openedKind's initial value, so this also proves that the filter did not ask for a
        // decompressing stream when there was no image data.
        EXPECT_EQ(run.openedKind, c.imageData ? kDerivedInflate : 0u);
        EXPECT_EQ(Rows(&run.State()).rowsReady, 1u);  // the geometry is there with or without data
    }
}

// chunkLength + 4 must not wrap into a backward seek of about 2 GiB.
TEST(Section, LengthsThatCannotBeSkipped) {
    // The skip covers the data and the 4 CRC bytes. 0x7FFFFFFB + 4 is 0x7FFFFFFF, the largest
    // signed 32-bit offset; 0x7FFFFFFC + 4 is 0x80000000, which as a signed offset would be
    // negative. The first length can therefore still be skipped and the other four cannot.
    const uint32_t lengths[] = {0x7FFFFFFB, 0x7FFFFFFC, 0x7FFFFFFD, 0x7FFFFFFE, 0x7FFFFFFF};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        for (const char* type : {"abcd", "PLTE", "tRNS"}) {
            SectionRun run(Concat({IndexedImage().Build(), PngBuilder().RawChunk(length, type, Bytes(20, 7), 0).Iend().Build()}));
            ASSERT_EQ(run.Section(), 0);
            // The bail-out counts alone would not show the direction of a seek, so each offset in
            // the log is looked at too.
            for (const ScriptedIo::Op& op : run.io.log)
                if (op.kind == 's') {
                    EXPECT_GE(op.offset, 0) << type;
                }
            // Only the largest skippable length reaches a handler; an indexed tRNS that
            // long bails out itself before the walk fails at the end of the file.
            const bool handled = length == 0x7FFFFFFB && type[0] == 't';
            EXPECT_EQ(CountOf(run.Events(), Rtn::BeginTransparencyPalette), handled ? 1 : 0);
            EXPECT_EQ(CountOf(run.Events(), Rtn::BailOut), handled ? 2 : 1) << type;
            EXPECT_EQ(CountOf(run.Events(), Rtn::PutBitmapHeader), 1);
        }
    }
}

// IDAT and IEND end the walk unskipped, so any length without bit 31 is no failure.
TEST(Section, LongChunksThatEndTheWalk) {
    // 0x7FFFFFFC is the first length that cannot be skipped and 0x7FFFFFFF the last without bit
    // 31; in any other chunk both would end the walk with a BailOut.
    for (uint32_t length : {0x7FFFFFFCu, 0x7FFFFFFFu}) {
        for (const char* type : {"IDAT", "IEND"}) {
            // The ending chunk is met once as the first header of the walk and once after a skip,
            // so both ways of arriving at a header are covered.
            for (bool afterAnotherChunk : {false, true}) {
                SCOPED_TRACE(std::string(type) + " " + std::to_string(length) + (afterAnotherChunk ? " second" : ""));
                PngBuilder file = IndexedImage();
                if (afterAnotherChunk) file.Chunk("abcd", {1, 2});
                SectionRun run(file.RawChunk(length, type, Bytes(20, 7), 0).Build());
                ASSERT_EQ(run.Section(), 0);
                EXPECT_EQ(CountOf(run.Events(), Rtn::BailOut), 0);
                // The second letter tells the two types apart: D in IDAT, E in IEND.
                EXPECT_EQ(run.State().inflated != nullptr, type[1] == 'D');
            }
        }
    }
}

TEST(Section, FailedReadOrSkipEndsTheWalk) {
    const Bytes file = IndexedImage().Chunk("PLTE", {1, 1, 1}).Chunk("PLTE", {2, 2, 2}).Iend().Build();
    {
        SCOPED_TRACE("header read fails");
        StreamFaults faults;
        // The first PLTE takes 12 + 3 bytes from 33 to 47, so the second header starts at 48 and
        // the failure falls on its third byte, at 50. The first palette has been reported by then
        // and must stay reported.
        faults.failAtOffset = 33 + 12 + 3 + 2;  // inside the second PLTE's header
        SectionRun run(file, faults);
        ASSERT_EQ(run.Section(), 0);
        EXPECT_EQ(Kinds(run.Walk()), (std::vector<Rtn>{Rtn::BeginPalette, Rtn::PutPaletteEntry, Rtn::EndPalette,
                                                       Rtn::BailOut, Rtn::PutBitmapHeader}));
    }
    {
        SCOPED_TRACE("skip fails");
        SectionRun run(file);
        run.io.seeksBeforeFailure = 0;  // the open's seek is behind us
        ASSERT_EQ(run.Section(), 0);
        EXPECT_EQ(Kinds(run.Walk()), (std::vector<Rtn>{Rtn::BeginPalette, Rtn::PutPaletteEntry, Rtn::EndPalette,
                                                       Rtn::BailOut, Rtn::PutBitmapHeader}));
        // A walk that ignored the failed skip would read another chunk header and show up here as
        // a fifth read.
        EXPECT_EQ(run.io.Count('r'), 2 + 2);  // open: header and IHDR; walk: header and palette
    }
}

TEST(Section, ImageDataSetUp) {
    const Bytes file = IndexedImage().Chunk("gAMA", Be32(45455)).Chunk("IDAT", SomeIdat()).Iend().Build();
    SectionRun run(file);
    ASSERT_EQ(run.Section(), 0);
    const StreamState& s = run.State();
    // The gAMA chunk has 4 data bytes and 12 around them, so IDAT's length field is at 49 and its
    // data start at 57. ImageDataOffset names the chunk, the start fields below its data.
    const uint32_t idatAt = 33 + 16;
    EXPECT_EQ(ImageDataOffset(&s), idatAt);
    EXPECT_EQ(ImageDataOf(&s).firstDataStart, idatAt + 8);
    EXPECT_EQ(ImageDataOf(&s).chunkDataStart, idatAt + 8);
    EXPECT_EQ(ImageDataOf(&s).basePosition, idatAt + 8);
    EXPECT_EQ(ImageDataOf(&s).chunkEnd, idatAt + 8 + SomeIdat().size());
    EXPECT_EQ(ImageDataOf(&s).joinedPosition, 0u);
    EXPECT_EQ(ImageDataOf(&s).baseIo, &run.io.io);
    EXPECT_EQ(s.inflated, &run.fake.io);

    EXPECT_EQ(run.openedKind, kDerivedInflate);
    EXPECT_EQ(run.openedOne, 1u);
    // The decompressor is given the filter's own stream and not the host's, so its reads go
    // through ImageDataRead and see the IDAT data as one joined run, which starts at position 0.
    EXPECT_EQ(run.params.base, &ImageDataOf(&s).io);
    EXPECT_EQ(run.params.mode, kInflateModeImage);
    EXPECT_EQ(run.params.zero8 | run.params.zero16 | run.params.zero20 | run.params.zero24, 0u);
    EXPECT_EQ(run.params.zero32, 0u);

    // The host's slots, but the four the filter answers itself.
    const HostIo& d = ImageDataOf(&s).io;
    EXPECT_EQ(d.close, &ImageDataClose);
    EXPECT_EQ(d.read, &ImageDataRead);
    EXPECT_EQ(d.seek, &ImageDataSeek);
    EXPECT_EQ(d.tell, &ImageDataTell);
    // run.io.io.openDerived is the slot in the stream's table, which the filter copies;
    // run.io.openDerived, without the second io, is the lambda installed by SectionRun.
    EXPECT_EQ(d.openDerived, run.io.io.openDerived);
    EXPECT_EQ(d.slot2, run.io.io.slot2);
    EXPECT_EQ(d.slot5, run.io.io.slot5);
    EXPECT_EQ(d.slot11, run.io.io.slot11);
}

TEST(Section, TooWideImages) {
    struct Case {
        uint32_t width;
        uint8_t depth, color;
    };
    // Width of 2^31, and rows whose byte count would wrap 32 bits.
    const Case cases[] = {{0x80000000u, 8, 0}, {0xFFFFFFFFu, 1, 0}, {0x20000000u, 16, 6}, {0x40000000u, 8, 6}};
    // The last two rows need 0x20000000 x 8 and 0x40000000 x 4 bytes, both exactly 2^32, which 32
    // bits would hold as 0. The 1-bit case has a row of only about 2^29 bytes and is refused for
    // its width. The open accepts all four; the section is what returns 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        OptionStore store{};
        SetOption(&store, kHostOptionBreakAfterSection, 1);
        SectionRun run(PngBuilder().Ihdr(c.width, 1, c.depth, c.color).Chunk("IDAT", SomeIdat()).Iend().Build(), {},
                OptionHandleOf(&store));
        ASSERT_EQ(run.openResult, 0);
        SaveRecord save;  // the host's copy of the record, with a row index of its own
        run.session.api.getData(&save, run.session.instance);
        // A value the filter would not set by itself, so finding 5 after the refused section shows
        // that the refusal comes before the row index is reset.
        save.rowIndex = 5;
        run.session.api.setData(&save, run.session.instance);
        EXPECT_EQ(run.Section(), 9);
        EXPECT_EQ(run.Events().back().rtn, Rtn::PutBitmapHeader);  // sent, and no closing break
        EXPECT_EQ(Rows(&run.State()).rowsReady, 0u);
        EXPECT_EQ(Rows(&run.State()).rowBuffer, nullptr);
        EXPECT_EQ(run.State().save.rowIndex, 5u);
    }
}

TEST(Section, RowBufferAllocationFailures) {
    HeapFailureGuard guard;
    struct Case {
        uint8_t interlace;
        int allocations;  // the delivered row, and a strip and its row before for each pass
    };
    // The plain image needs 1 + 2 = 3 blocks and the interlaced one 1 + 7 x 2 = 15, since all
    // seven passes of a 9 x 9 image contain pixels. The loop goes one past that number, where the
    // failure is not reached and the section must succeed.
    for (const Case c : {Case{0, 3}, Case{1, 15}}) {
        for (int n = 1; n <= c.allocations + 1; ++n) {
            SCOPED_TRACE("interlace " + std::to_string(c.interlace) + ", failing allocation " + std::to_string(n));
            const uint64_t live = HeapLiveBlocks();
            {
                OptionStore store{};
                SetOption(&store, kHostOptionBreakAfterSection, 1);
                SectionRun run(PngBuilder().Ihdr(9, 9, 8, 2, c.interlace).Chunk("IDAT", SomeIdat()).Iend().Build(), {},
                        OptionHandleOf(&store));
                const uint64_t opened = HeapLiveBlocks();
                // Armed after the open, so that n counts the section's allocations and not the
                // scratch of the open.
                HeapFailAllocationAt(n);
                const uint16_t status = run.Section();
                HeapFailAllocationAt(0);
                if (n <= c.allocations) {
                    EXPECT_EQ(status, 13);
                    EXPECT_EQ(Rows(&run.State()).rowsReady, 0u);
                    // Whichever allocation fails, the blocks obtained before it must be given back
                    // at once, not at the close; the pointers are checked for null below because
                    // the close would otherwise release them again.
                    EXPECT_EQ(HeapLiveBlocks(), opened);
                    EXPECT_EQ(Rows(&run.State()).rowBuffer, nullptr);
                    for (uint32_t p = 0; p < adam7::kPassCount; ++p) {
                        EXPECT_EQ(RowProbe::PreviousRow(Rows(&run.State()).source[p]), nullptr);
                        EXPECT_EQ(RowProbe::Strip(Rows(&run.State()).source[p]), nullptr);
                    }
                    EXPECT_EQ(run.Events().back().rtn, Rtn::PutBitmapHeader);
                } else {
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(Rows(&run.State()).rowsReady, 1u);
                    EXPECT_EQ(HeapLiveBlocks(), opened + c.allocations);
                    EXPECT_EQ(run.Events().back().rtn, Rtn::PutBreak);
                }
            }
            // Counted outside the inner block, when the run's destructor has closed the stream in
            // the failed and the successful case alike.
            EXPECT_EQ(HeapLiveBlocks(), live);
        }
    }
}

TEST(Section, SecondSectionReleasesTheFirstSetUp) {
    const Bytes file = PngBuilder().Ihdr(9, 9, 8, 2, 1).Chunk("IDAT", SomeIdat()).Iend().Build();
    SectionRun run(file);
    ASSERT_EQ(run.Section(), 0);
    const uint64_t afterFirst = HeapLiveBlocks();
    run.base.io->seek(run.base.io, kSeekAbsolute, 33);
    ASSERT_EQ(run.Section(), 0);
    EXPECT_EQ(run.fakeCloses, 1);
    // An equal count means that the first section's 15 row blocks were released before or while
    // the second obtained its own; a leak would show as a higher number.
    EXPECT_EQ(HeapLiveBlocks(), afterFirst);
    EXPECT_EQ(run.State().inflated, &run.fake.io);
    EXPECT_EQ(Rows(&run.State()).rowsReady, 1u);

    // A second section that meets no image data keeps nothing of the first.
    ASSERT_EQ(run.Section(), 0);  // the stream now stands inside the image data
    EXPECT_EQ(run.fakeCloses, 2);
    EXPECT_EQ(ImageDataOffset(&run.State()), 0u);
    EXPECT_EQ(run.State().inflated, nullptr);
    run.session.Close();
    EXPECT_EQ(run.fakeCloses, 2);
}

// The host's decompressing stream over the joined IDAT data, however the data are
// cut into chunks: every byte comes back, in order and after seeks back.
TEST(Section, HostInflatesTheJoinedData) {
    struct Case {
        uint32_t width, height;
        uint8_t depth, color, interlace;
        size_t piece;       // bytes of zlib data per IDAT chunk (0: one chunk)
        bool emptyBetween;  // a zero-length IDAT between every two
    };
    const Case cases[] = {
        {7, 5, 8, 2, 0, 0, false}, {7, 5, 8, 2, 0, 1, false}, {7, 5, 8, 2, 0, 3, true},
        {9, 9, 2, 3, 1, 5, true},  {33, 17, 16, 6, 1, 64, false}, {1, 1, 1, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pieces of " +
                     std::to_string(c.piece));
        Bytes raw(4096);
        // i * 7 runs through all 256 byte values and then repeats; i / 256 shifts each repeat by
        // one, so byte 0 is 0 and byte 256 is 1. A read that lands a multiple of 256 bytes off is
        // noticed. The 4096 bytes need not fit the image size, as no row is decoded here.
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + i / 256);
        const Bytes z = Zlib(raw);
        PngBuilder b;
        b.Ihdr(c.width, c.height, c.depth, c.color, c.interlace);
        const size_t piece = c.piece ? c.piece : z.size();
        for (size_t at = 0; at < z.size(); at += piece) {
            // at is 0 for the first piece, so the empty chunks stand only between pieces. The
            // joined stream has to step over them without taking them for the end of the data.
            if (at && c.emptyBetween) b.Chunk("IDAT", {});
            b.Chunk("IDAT", Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + piece)));
        }
        b.Chunk("tEXt", {'a', 0, 'b'}).Iend();

        const int64_t live = LiveInflateStreams();
        {
            Session session(StaticFilterApi());
            MemStream stream(b.Build());
            ASSERT_EQ(session.Open(stream.io), 0);
            ASSERT_EQ(session.Section(), 0);
            EXPECT_EQ(CountOf(session.host.events, Rtn::BailOut), 0);
            HostIo* inflated = session.instance->state.inflated;
            ASSERT_NE(inflated, nullptr);
            EXPECT_EQ(LiveInflateStreams(), live + 1);

            Bytes got(raw.size());
            uint32_t n = 0;
            ASSERT_EQ(inflated->seek(inflated, kSeekAbsolute, 0), 0);
            ASSERT_EQ(inflated->read(inflated, got.data(), static_cast<uint32_t>(got.size()), &n), 0);
            EXPECT_EQ(got, raw);
            // After the full read the position is 4096, so these go back, back, forward, back and
            // forward. The last one reads byte 4095 and leaves the stream at its end, where the
            // read after the loop must answer -9.
            for (uint32_t at : {4000u, 17u, 2048u, 0u, 4095u}) {
                ASSERT_EQ(inflated->seek(inflated, kSeekAbsolute, static_cast<int32_t>(at)), 0);
                uint8_t byte = 0;
                ASSERT_EQ(inflated->read(inflated, &byte, 1, &n), 0) << at;
                EXPECT_EQ(byte, raw[at]) << at;
            }
            uint8_t past = 0;
            EXPECT_EQ(inflated->read(inflated, &past, 1, &n), -9);
            // Closed by hand while the stream is alive: it is declared after the session and would
            // be destroyed before it.
            session.Close();
            EXPECT_EQ(session.instance->state.inflated, nullptr);
        }
        EXPECT_EQ(LiveInflateStreams(), live);
    }
}

TEST(Section, SecondSectionClosesTheHostsStream) {
    const int64_t live = LiveInflateStreams();
    {
        SectionRun run(PngBuilder().Ihdr(9, 9, 8, 2, 1).Chunk("IDAT", SomeIdat()).Iend().Build());
        run.hostInflate = true;
        ASSERT_EQ(run.Section(), 0);
        ASSERT_NE(run.State().inflated, nullptr);
        EXPECT_EQ(LiveInflateStreams(), live + 1);
        run.base.io->seek(run.base.io, kSeekAbsolute, 33);
        ASSERT_EQ(run.Section(), 0);
        // Still just one more than at the start: the second section opened a stream of its own and
        // closed the one of the first.
        EXPECT_EQ(LiveInflateStreams(), live + 1);
        EXPECT_EQ(CountOf(run.Events(), Rtn::BailOut), 0);
    }
    EXPECT_EQ(LiveInflateStreams(), live);
}

// Cut anywhere, or read a few bytes at a time: the section always ends with the
// header sent and status 0, and nothing outside a buffer is touched.
TEST(Section, TruncatedAndTricklingFiles) {
    const Bytes file = PngBuilder()
                           .Ihdr(4, 2, 8, 3)
                           .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})
                           .Chunk("tRNS", {0, 128})
                           .Chunk("gAMA", Be32(45455))
                           .Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
                           .Chunk("tEXt", {'k', 0, 'v'})
                           .Chunk("IDAT", SomeIdat())
                           .Iend()
                           .Build();
    // 0 leaves the reads uncapped; the others cap them at 1, 8 and 13 bytes. Cuts start at 33, so
    // IHDR itself is complete in every file.
    for (uint32_t trickle : {0u, 1u, 8u, 13u}) {
        for (size_t cut = 33; cut <= file.size(); ++cut) {
            SCOPED_TRACE("cut " + std::to_string(cut) + " trickle " + std::to_string(trickle));
            StreamFaults faults;
            faults.maxRead = trickle;
            SectionRun run(Prefix(file, cut), faults);
            if (trickle == 0) {
                ASSERT_EQ(run.openResult, 0);
            }
            EXPECT_EQ(run.Section(), 0);
            EXPECT_EQ(CountOf(run.Events(), Rtn::PutBitmapHeader), 1);
            EXPECT_LE(CountOf(run.Events(), Rtn::PutPaletteEntry), 3);
            EXPECT_LE(CountOf(run.Events(), Rtn::PutTransparencyEntry), 3);
            if (trickle == 0 && cut == file.size()) {
                // 0x0B13 is 2835 pixels per metre, and 2835 x 0.0254 is about 72 per inch. These
                // checks need the whole file; a shorter cut may lack the chunk that each of them
                // depends on.
                EXPECT_EQ(run.State().bitmapHeader.xResolution, 72u);
                EXPECT_NE(run.State().gammaChunkOffset, 0u);
                EXPECT_NE(ImageDataOffset(&run.State()), 0u);
                EXPECT_EQ(CountOf(run.Events(), Rtn::BailOut), 0);
            }
        }
    }
}

// Sections called where a host should not call them: after a failed open, or on an
// instance that was never opened. Nothing may crash.
TEST(Section, WithoutASuccessfulOpen) {
    HeapFailureGuard guard;
    const Bytes file = IndexedImage().Chunk("PLTE", {1, 2, 3}).Chunk("IDAT", SomeIdat()).Iend().Build();
    {
        SCOPED_TRACE("scratch allocation failed");
        MemStream stream(file);
        Session session(StaticFilterApi());
        HeapFailAllocationAt(1);
        ASSERT_EQ(session.Open(stream.io), 13);
        HeapFailAllocationAt(0);
        // An open that fails on its scratch has not read from the stream, which still stands at 0,
        // so the test moves it to the first chunk itself.
        stream.io->seek(stream.io, kSeekAbsolute, 33);
        EXPECT_EQ(session.Section(), 0);
        EXPECT_EQ(CountOf(session.host.events, Rtn::PutBitmapHeader), 1);
        EXPECT_EQ(CountOf(session.host.events, Rtn::BeginPalette), 0);  // no scratch, no handlers
        session.Close();
    }
    {
        SCOPED_TRACE("never opened");
        MemStream stream(file);
        Session session(StaticFilterApi());
        // The api is called directly with the stream passed in, because this session has not been
        // given one. The stream stands on the signature here, not on a chunk.
        EXPECT_EQ(session.api.streamSection(stream.io, session.instance), 0);
        EXPECT_EQ(CountOf(session.host.events, Rtn::PutBitmapHeader), 1);
        session.api.streamClose(stream.io, session.instance);
    }
}

}  // namespace
