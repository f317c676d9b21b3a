// The host's XMP reader stand-in: what it reports from good packets, how it ends on
// hostile ones, and which routine entries it is willing to call.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "filter/routine_table.h"
#include "host/dostrel/xmp_reader.h"
#include "host/text_report.h"
#include "tests/text/text_rig.h"

namespace {

using Lines = std::vector<std::string>;

// Feeds XMP packets straight to XMPSPutDocPropsImp, with no PNG or chunk walk around them, and
// checks the calls that reach a recording host. ReaderRig registers that host with a filter
// instance and hands the instance's routine table and user values to the reader. Tests then look
// at the raw event script or at the name and value pairs that Properties draws from it. The later
// tests alter the routine table itself, to pin down how the reader tells a registered routine from
// the dummy that fills the other entries.
const std::string kRdfNs = "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";
const std::string kNs = "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='urn:test:xmp' xmlns:my='urn:test:my'";

// Declares only the rdf and x prefixes; the property prefixes come from each Description, so a
// body placed outside one would use undeclared names.
std::string Packet(const std::string& descriptions) {
    return "<?xpacket begin='' id='test'?><x:xmpmeta xmlns:x='urn:test:meta'><rdf:RDF " + kRdfNs + ">" +
           descriptions + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}
// The attributes go into the start tag, where the reader takes them as properties in their own
// right. The rdf:about beside them is not reported.
std::string Description(const std::string& body, const std::string& attributes = "") {
    return "<rdf:Description rdf:about='' " + kNs + " " + attributes + ">" + body + "</rdf:Description>";
}

// A registered recording host, its routine table handed straight to the reader.
struct ReaderRig {
    FilterApi api = StaticFilterApi();
    FilterInstance* instance;
    RecordingHost host;
    ReaderRig() {
        instance = api.allocProc();
        host.Register(api, instance);
    }
    // The instance is freed in the destructor's body, while the host it was registered with still
    // exists.
    ~ReaderRig() { api.freeProc(instance); }

    int32_t Read(HostIo* io) {
        // Clearing first lets one rig serve several reads, each leaving only its own events.
        host.Clear();
        return XMPSPutDocPropsImp(io, instance->routines, instance->user1, instance->user2);
    }
    int32_t Read(const std::string& packet, StreamFaults faults = {}) {
        HostIo* io = OpenMemoryStream(Bytes(packet.begin(), packet.end()), faults);
        int32_t r = Read(io);
        // The statistics belong to the stream, so they are copied out before it is closed.
        bytesRead = BaseStreamStats(io)->bytesRead;
        CloseBaseStream(io);
        return r;
    }
    // The reader sends the single properties but not the enclosing kTagXmpProperties element. A
    // begin event for it is put in front here, so that BuildTextReport takes what follows as XMP
    // properties.
    std::vector<std::pair<std::string, std::string>> Properties() const {
        std::vector<Event> bracketed(1);
        bracketed[0].rtn = Rtn::BeginTag;
        bracketed[0].a[0] = kTagXmpProperties;
        bracketed.insert(bracketed.end(), host.events.begin(), host.events.end());
        std::vector<std::pair<std::string, std::string>> out;
        for (const XmpProperty& p : BuildTextReport(bracketed).xmpProperties) out.emplace_back(p.name, p.value);
        return out;
    }
    uint64_t bytesRead = 0;
};

using Props = std::vector<std::pair<std::string, std::string>>;

TEST(XmpReader, ReportsTheSimpleProperties) {
    // Covers the forms a property can take. Of an Alt, Seq or Bag the first item is reported,
    // without the white space around the container. The four structured ones (Struct, Short,
    // Nested, ItemStruct) must leave no trace, while Link gives its resource and Empty an empty
    // value.
    const std::string body =
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>A title</rdf:li><rdf:li xml:lang='de'>Titel</rdf:li>"
        "</rdf:Alt></dc:title>"
        "<dc:creator><rdf:Seq><rdf:li>First Author</rdf:li><rdf:li>Second</rdf:li></rdf:Seq></dc:creator>"
        "<dc:description>\n  <rdf:Alt>\n    <rdf:li xml:lang='x-default'>Words &amp; more</rdf:li>\n  </rdf:Alt>\n"
        "</dc:description>"
        "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
        "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>&#169; nobody</rdf:li></rdf:Alt></dc:rights>"
        "<xmp:CreateDate>2021-03-04T05:06:07Z</xmp:CreateDate>"
        "<xmp:ModifyDate>2022-01-01</xmp:ModifyDate>"
        "<my:Struct rdf:parseType='Resource'><my:a>1</my:a></my:Struct>"
        "<my:Short my:field='x'/>"
        "<my:Nested><rdf:Description><my:b>2</my:b></rdf:Description></my:Nested>"
        "<my:ItemStruct><rdf:Seq><rdf:li><my:c>3</my:c></rdf:li></rdf:Seq></my:ItemStruct>"
        "<my:Link rdf:resource='urn:x:y'/>"
        "<my:Empty/>"
        "<my:Plain>caf\xC3\xA9</my:Plain>";
    // Two Descriptions in one packet: the first one's attributes are reported ahead of its
    // elements, and the second one's property comes last.
    const std::string packet =
        Packet(Description(body, "xmp:CreatorTool='Tool 1.0' my:Rating='3'") + Description("<my:Second>s</my:Second>"));
    ReaderRig rig;
    EXPECT_EQ(rig.Read(packet), 0);
    // The order is part of the expectation. References arrive decoded: &#169; becomes the UTF-8
    // bytes C2 A9.
    EXPECT_EQ(rig.Properties(), (Props{{"xmp:CreatorTool", "Tool 1.0"},
                                       {"my:Rating", "3"},
                                       {"dc:title", "A title"},
                                       {"dc:creator", "First Author"},
                                       {"dc:description", "Words & more"},
                                       {"dc:subject", "one"},
                                       {"dc:rights", "\xC2\xA9 nobody"},
                                       {"xmp:CreateDate", "2021-03-04T05:06:07Z"},
                                       {"xmp:ModifyDate", "2022-01-01"},
                                       {"my:Link", "urn:x:y"},
                                       {"my:Empty", ""},
                                       {"my:Plain", "caf\xC3\xA9"},
                                       {"my:Second", "s"}}));
}

TEST(XmpReader, OneElementPerPropertyNameThenValue) {
    // Longer than one run of characters may be: 300 bytes arrive as 256 and then 44.
    const std::string longValue(300, 'v');
    ReaderRig rig;
    rig.Read(Packet(Description("<dc:format>" + longValue + "</dc:format><my:Empty/>")));
    // The number in the tags counts properties, and a name's element carries the number of its
    // property. The empty value shows as no Chars line at all between the end of the name and the
    // end of the property.
    EXPECT_EQ(Script(rig.host.events),
              (Lines{"Begin 80410000 1 null", "Begin 80420000 1 null", "Chars U8 'dc:format'", "End 80420000 1",
                     "Chars U8 #256", "Chars U8 #44", "End 80410000 1", "Begin 80410000 2 null",
                     "Begin 80420000 2 null", "Chars U8 'my:Empty'", "End 80420000 2", "End 80410000 2"}));
    // Each call must bring back the user values given at registration, since a host finds its own
    // state through them.
    for (const Event& e : rig.host.events) {
        EXPECT_EQ(e.u1, reinterpret_cast<uint64_t>(&rig.host));
        EXPECT_EQ(e.u2, RecordingHost::kUser2);
    }
}

TEST(XmpReader, HostilePacketsEndTheReportQuietly) {
    // Fully expanded, lol3 would be only 10 x 10 x 3 = 300 characters, less than an ordinary long
    // value. So an empty report here comes from how the reader treats entities and not from a size
    // limit.
    const std::string laughs =
        "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
        "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
        "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>]>";
    // Placed ahead of the damage in most cases, to show that what was complete before the fault
    // stays reported.
    const std::string good = Description("<dc:format>ok</dc:format>");
    std::string deep;
    for (int k = 0; k < 5000; ++k) deep += "<my:d>";
    struct Case {
        const char* name;
        std::string packet;
        Props expected;
    };
    // A DOCTYPE ends the report before anything is sent, even with a good packet behind it. Other
    // faults lose what comes at or after them. The "not XML" string is given an explicit length
    // because it starts with a zero byte, where a plain C string would end.
    const Case cases[] = {
        {"entity expansion", laughs + Packet(Description("<dc:title>&lol3;</dc:title>")), {}},
        {"external entity", "<!DOCTYPE x SYSTEM 'file:///etc/passwd'>" + Packet(good), {}},
        {"undefined entity", Packet(good + Description("<dc:title>&nope;</dc:title>")), {{"dc:format", "ok"}}},
        {"unclosed tags", Packet(good).substr(0, Packet(good).size() - 30) + "<dc:title>cut", {{"dc:format", "ok"}}},
        {"mismatched tags", Packet(good + Description("<dc:title>a</dc:subject>")), {{"dc:format", "ok"}}},
        {"huge attribute", Packet(good + Description("", "my:big='" + std::string(200000, 'a') + "'")),
         {{"dc:format", "ok"}}},
        {"huge value", Packet(good + Description("<dc:title>" + std::string(100000, 'b') + "</dc:title>")),
         {{"dc:format", "ok"}}},
        {"huge name", Packet(good + Description("<my:" + std::string(70000, 'n') + ">x</my:" +
                                                  std::string(70000, 'n') + ">")),
         {{"dc:format", "ok"}}},
        {"deep nesting", Packet(good + Description("<my:p>" + deep)), {{"dc:format", "ok"}}},
        {"not XML", std::string("\x00\x01\x02garbage<<>>", 15), {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no state from one hostile packet can reach the next.
        ReaderRig rig;
        // The result code is left open here; what counts is that the call returns and what it
        // reported.
        rig.Read(c.packet);
        EXPECT_EQ(rig.Properties(), c.expected);
    }
}

TEST(XmpReader, ReadsNoFurtherThanTheCap) {
    // A packet larger than the cap: what lies in the first part is reported, the rest
    // is never read.
    std::string packet = Packet(Description("<dc:format>early</dc:format><my:pad>" +
                                            std::string(3u << 20, ' ') + "</my:pad><dc:title>late</dc:title>"));
    // The 3 MiB of padding has to exceed kXmpMaxPacketBytes, or the late title would be reported
    // as well. The pad property is missing too, as its end tag lies beyond the cap.
    ReaderRig rig;
    // A packet cut off by the cap is told apart from a complete one by a result other than 0.
    EXPECT_NE(rig.Read(packet), 0);
    EXPECT_LE(rig.bytesRead, kXmpMaxPacketBytes);
    EXPECT_EQ(rig.Properties(), (Props{{"dc:format", "early"}}));
}

// A stream with no end: every read brings more.
struct EndlessIo {
    // Must stay the first member: Read gets a HostIo pointer and casts it back to the whole
    // EndlessIo.
    HostIo io;
    uint64_t delivered = 0;
    static int32_t Read(HostIo* io, void* buffer, uint32_t count, uint32_t* got) {
        // Fills the full count and never reports an end, so the reader's own limit is the one
        // thing that can stop the loop.
        std::memset(buffer, '<', count);
        *got = count;
        reinterpret_cast<EndlessIo*>(io)->delivered += count;
        return 0;
    }
};

TEST(XmpReader, EndlessStreamStopsAtTheCap) {
    EndlessIo endless{};
    // The read slot is set after the filling, so the endless read is what remains in it.
    FillUnusedSlots(&endless.io);
    endless.io.read = EndlessIo::Read;
    ReaderRig rig;
    rig.Read(&endless.io);
    // Counted by the stream itself, because this overload of Read does not update bytesRead.
    EXPECT_LE(endless.delivered, kXmpMaxPacketBytes);
    EXPECT_TRUE(rig.host.events.empty());
}

TEST(XmpReader, ShortReadsAndAReadFailure) {
    const std::string packet = Packet(Description("<dc:format>a</dc:format><dc:title>b</dc:title>"));
    StreamFaults pieces;
    // Three bytes at a time splits tags and names across reads, and the result must not depend on
    // where the splits fall.
    pieces.maxRead = 3;
    StreamFaults failing;
    // Reading breaks off exactly where the title begins, after the format property is complete, so
    // the format survives alone.
    failing.failAtOffset = packet.find("<dc:title>");
    ReaderRig rig;
    rig.Read(packet, pieces);
    EXPECT_EQ(rig.Properties(), (Props{{"dc:format", "a"}, {"dc:title", "b"}}));
    rig.Read(packet, failing);
    EXPECT_EQ(rig.Properties(), (Props{{"dc:format", "a"}}));
}

// ---- Which entries the reader calls ----

volatile int fakeSink = 0;
template <int N>
void FakeRoutine() {
    fakeSink = N;  // a body of its own, so no two fakes share an address
}
// Expands to one FakeRoutine address per table entry, numbered from 0.
template <int... N>
std::array<SoRoutine, sizeof...(N)> MakeFakes(std::integer_sequence<int, N...>) {
    return {&FakeRoutine<N>...};
}
const std::array<SoRoutine, kRoutineTableSize> kFakes = MakeFakes(std::make_integer_sequence<int, kRoutineTableSize>());

int dummyCalls = 0;
void CountingDummy() { ++dummyCalls; }

TEST(XmpReader, UnregisteredEntriesAreNeverCalled) {
    const std::string packet = Packet(Description("<dc:format>a</dc:format>"));
    ReaderRig rig;
    // Swaps the filter's dummy for one that counts its calls. The reader has never seen this
    // address and must still recognise it from the table.
    for (SoRoutine& r : rig.instance->routines)
        if (r == &SODummy) r = &CountingDummy;
    dummyCalls = 0;
    rig.Read(packet);
    EXPECT_EQ(dummyCalls, 0);
    EXPECT_EQ(rig.Properties(), (Props{{"dc:format", "a"}}));

    // Put-chars left unregistered: the tags still come, no units, and still no dummy call.
    rig.instance->routines[RoutineEntryForId(kIdPutChars)] = &CountingDummy;
    rig.Read(packet);
    EXPECT_EQ(dummyCalls, 0);
    EXPECT_EQ(Script(rig.host.events), (Lines{"Begin 80410000 1 null", "Begin 80420000 1 null", "End 80420000 1",
                                              "End 80410000 1"}));
    // A null entry is not called either.
    rig.instance->routines[RoutineEntryForId(kIdPutChars)] = nullptr;
    rig.Read(packet);
    EXPECT_EQ(rig.host.events.size(), 4u);
}

TEST(XmpReader, FindsTheDummy) {
    std::array<SoRoutine, kRoutineTableSize> table = kFakes;
    // Two equal null entries must not pass for a repeated dummy.
    table[126] = table[127] = nullptr;
    EXPECT_EQ(XmpDummyRoutine(table.data()), nullptr);  // every entry distinct: no dummy to find

    // A statically linked dummy that fills most entries is found by its count.
    for (int e = 10; e < 120; ++e) table[e] = &SODummy;
    EXPECT_EQ(XmpDummyRoutine(table.data()), &SODummy);

    // The filter as hosts load it: its SODummy is found by name, in as few entries as
    // there may be.
    FilterApi shared;
    std::string error;
    ASSERT_TRUE(LoadFilterApi(std::string(TEST_BIN_DIR) + "/libpngfilter.so", &shared, &error)) << error;
    // With a null dummy the comparison below could hold without anything having been found.
    ASSERT_NE(shared.soDummy, nullptr);
    // Starts again from distinct entries, so the 110 dummies set above cannot help the search by
    // count.
    table = kFakes;
    table[3] = table[61] = table[62] = shared.soDummy;
    EXPECT_EQ(XmpDummyRoutine(table.data()), shared.soDummy);

    // The same few entries holding a dummy that cannot be named: none is assumed.
    table[3] = table[61] = table[62] = &SODummy;
    EXPECT_EQ(XmpDummyRoutine(table.data()), nullptr);
    UnloadFilterApi(&shared);
}

}  // namespace
