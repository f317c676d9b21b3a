// What the filter reported for each file, as text or as one JSON object per file.
#include <cinttypes>
#include <cstdio>

#include "host/text_report.h"
#include "tools/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_report.h"
#include "tools/input_run.h"
#include "tools/json_writer.h"
#include "tools/standard_output.h"

namespace {

const char* XmpModeName(XmpMode m) {
    switch (m) {
        case XmpMode::Raw: return "raw";
        case XmpMode::Properties: return "properties";
        case XmpMode::Off: return "off";
    }
    return "?";
}

// Pairs a printed name with a pointer to the BitmapHeader member, so the JSON and text reports
// walk one table and cannot differ in names or order.
struct HeaderField {
    const char* name;
    uint32_t BitmapHeader::*field;
};
const HeaderField kHeaderFields[] = {
    {"headerSize", &BitmapHeader::headerSize},
    {"imageKind", &BitmapHeader::imageKind},
    {"width", &BitmapHeader::width},
    {"height", &BitmapHeader::height},
    {"width2", &BitmapHeader::width2},
    {"fixedOne1", &BitmapHeader::fixedOne1},
    {"bitsPerPixel", &BitmapHeader::bitsPerPixel},
    {"fixedOne2", &BitmapHeader::fixedOne2},
    {"xResolution", &BitmapHeader::xResolution},
    {"yResolution", &BitmapHeader::yResolution},
    {"transparencyKind", &BitmapHeader::transparencyKind},
    {"transparentValue", &BitmapHeader::transparentValue},
    {"reserved", &BitmapHeader::reserved},
};

// The input's report as JSON, one writer per member group, in the documented order.
struct JsonReport {
    // RunInfo fills these members by position, so a change of order here must be made there too.
    // The references must stay valid until Build returns.
    const Options& o;
    const FileOutcome& out;
    const FileReport& r;
    const TextReport& t;
    const FileFacts& facts;
    JsonWriter j;

    // The key is written even when the value is absent, so a reader finds it in either case. The
    // value is converted regardless: a readCall of -1 arrives as 2^64 - 1 and is dropped because
    // present is false.
    void NumberOrNull(const char* key, bool present, uint64_t value) {
        j.Key(key);
        if (present)
            j.Number(value);
        else
            j.Null();
    }
    void Status() {
        j.Key("file").String(out.path);
        j.Key("result").String(VerdictName(out.verdict));
        j.Key("exitCode").Number(static_cast<uint64_t>(out.exitCode));
        j.Key("message");
        if (out.message.empty())
            j.Null();
        else
            j.String(out.message);
        NumberOrNull("openStatus", out.openCalled, out.openStatus);
        NumberOrNull("sectionStatus", out.sectionCalled, out.sectionStatus);
    }
    void Header() {
        j.Key("header");
        if (!out.haveHeader) {
            j.Null();
            return;
        }
        j.BeginObject();
        for (const auto& f : kHeaderFields) j.Key(f.name).Number(out.header.*f.field);
        j.EndObject();
    }
    void Properties() {
        j.Key("properties").BeginArray();
        for (const auto& p : r.properties) {
            j.BeginObject().Key("element").Number(p.element).Key("id").Number(p.id);
            j.Key("name").String(PropertyName(p.id)).Key("count").Number(p.count).Key("value").Number(p.value);
            j.EndObject();
        }
        j.EndArray();
    }
    void Palettes() {
        j.Key("palettes").BeginArray();
        // Three levels deep: palettes, their entries, then three numbers each, so a single palette
        // of two entries reads [[[1,2,3],[4,5,6]]].
        for (const auto& pal : r.palettes) {
            j.BeginArray();
            for (const auto& e : pal) j.BeginArray().Number(e[0]).Number(e[1]).Number(e[2]).EndArray();
            j.EndArray();
        }
        j.EndArray();
        j.Key("transparency").BeginArray();
        for (const auto& entries : r.transparency) {
            j.BeginArray();
            for (uint32_t v : entries) j.Number(v);
            j.EndArray();
        }
        j.EndArray();
    }
    void Text() {
        j.Key("text").BeginArray();
        for (const TextChunkText& c : t.chunks) {
            j.BeginObject().Key("element").Number(c.id).Key("international").Bool(c.international);
            j.Key("keyword").String(c.keyword).Key("language").String(c.language);
            j.Key("translatedKeyword").String(c.translatedKeyword).Key("text").String(c.text);
            j.EndObject();
        }
        j.EndArray();
    }
    void XmpRegions() {
        j.Key("regions").BeginArray();
        for (const auto& e : r.embedded)
            for (const auto& item : e.items) {
                // item[0] tells what an item is; those that are not regions are passed over. The
                // handle comes from the enclosing entry, so regions of one entry repeat it.
                if (item[0] != kItemRegion) continue;
                j.BeginObject().Key("kind").Number(item[1]).Key("start").Number(item[2]);
                j.Key("length").Number(item[3]).Key("handle").Number(e.handle).EndObject();
            }
        j.EndArray();
    }
    void Xmp() {
        j.Key("xmp").BeginObject();
        j.Key("mode").String(XmpModeName(o.xmp));
        // Writes only a key and its array, so it must run while the xmp object is open.
        XmpRegions();
        j.Key("propertyBlocks").Number(r.xmpPropertyBlocks);
        j.Key("propertyCalls").Number(r.xmpPropertyCalls);
        j.Key("properties").BeginArray();
        for (const XmpProperty& p : t.xmpProperties)
            j.BeginObject().Key("name").String(p.name).Key("value").String(p.value).EndObject();
        j.EndArray();
        j.EndObject();
    }
    void Reading() {
        j.Key("sectionBreak").Bool(r.sectionBreak);
        j.Key("bailOuts").BeginArray();
        for (const auto& b : out.bailOuts) {
            j.BeginObject().Key("phase").String(PhaseName(b.phase));
            NumberOrNull("readCall", b.readCall >= 0, static_cast<uint64_t>(b.readCall));
            j.Key("code").Number(b.code).EndObject();
        }
        j.EndArray();
        j.Key("rows").BeginObject();
        j.Key("delivered").Number(out.rows);
        // Without a header this is 0 and not null, so a reader must look at the "header" key to
        // tell an unknown height from a reported 0.
        j.Key("height").Number(out.haveHeader ? out.header.height : 0);
        j.Key("readCalls").Number(out.readCalls);
        j.Key("inflatedBytes").Number(out.inflatedBytes);
        j.EndObject();
    }
    void Resume() {
        j.Key("resumeCheck");
        // Null when the check did not run, so that "matched": false can only mean it ran without a
        // match.
        if (!out.resume.ran) {
            j.Null();
            return;
        }
        const ResumeResult& rr = out.resume;
        j.BeginObject().Key("call").Number(rr.call).Key("firstRow").Number(rr.firstRow);
        j.Key("rowsFirst").Number(rr.rowsFirst).Key("rowsSecond").Number(rr.rowsSecond);
        j.Key("matched").Bool(rr.matched).EndObject();
    }
    // pnghost's own reading of the file, kept apart from what the filter reported.
    void Facts() {
        j.Key("fileFacts");
        // There is no early return here, unlike in Header: the rules and the damage are written
        // even when there is no IHDR to show.
        if (!facts.haveIhdr) {
            j.Null();
        } else {
            j.BeginObject().Key("colorType").Number(facts.ihdr.colorType).Key("bitDepth").Number(facts.ihdr.bitDepth);
            j.Key("interlace").Number(facts.ihdr.interlace).Key("truncated").Bool(facts.truncated()).EndObject();
        }
        j.Key("rules").BeginArray();
        for (const char* rule : facts.Rules()) j.String(rule);
        j.EndArray();
        j.Key("damage").BeginArray();
        for (const Damage& d : facts.damage) {
            j.BeginObject().Key("kind").String(d.kind).Key("chunk");
            if (d.chunk.empty())
                j.Null();
            else
                j.String(d.chunk);
            // A negative number stands for "does not apply". ImageDataCheck gives its findings
            // offset -1, and sets pass and row only for a named bad filter type: row 5 of an image
            // without interlace comes out as offset null, pass 0, row 5.
            NumberOrNull("offset", d.offset >= 0, static_cast<uint64_t>(d.offset));
            NumberOrNull("pass", d.pass >= 0, static_cast<uint64_t>(d.pass));
            NumberOrNull("row", d.row >= 0, static_cast<uint64_t>(d.row));
            j.Key("message").String(d.text).EndObject();
        }
        j.EndArray();
    }
    // The order of these calls is the order of the keys, and each group must close what it opens,
    // or the next group's keys would land inside it. The output gathers in j, so Build is meant to
    // run once per JsonReport.
    std::string Build() {
        j.BeginObject();
        Status();
        Header();
        Properties();
        Palettes();
        Text();
        Xmp();
        Reading();
        Resume();
        Facts();
        j.EndObject();
        return j.str();
    }
};

// Facts the run did not yield, such as a status or the header, are left out here, where the JSON
// writes null.
void PrintText(const Options& o, const FileOutcome& out, const FileReport& r, const TextReport& t) {
    std::printf("file: %s\n", out.path.c_str());
    if (out.openCalled) std::printf("open status: %u\n", out.openStatus);
    if (out.sectionCalled) std::printf("section status: %u\n", out.sectionStatus);
    if (out.haveHeader) {
        std::printf("header:");
        for (const auto& f : kHeaderFields) {
            uint32_t v = out.header.*f.field;
            // Comparing member pointers picks the two fields shown in hex by identity, so the rows
            // of kHeaderFields can move or be renamed without changing this.
            bool hex = f.field == &BitmapHeader::transparencyKind || f.field == &BitmapHeader::transparentValue;
            std::printf(hex ? " %s=0x%x" : " %s=%u", f.name, v);
        }
        std::printf("\n");
    }
    for (const auto& p : r.properties)
        std::printf("property %u (%s): %u  [element %u]\n", p.id, PropertyName(p.id), p.value, p.element);
    for (const auto& pal : r.palettes) {
        std::printf("palette: %zu entries", pal.size());
        // A colon leads the first entry and a space the others. The masks keep each number to two
        // digits, so an entry of 1, 2, 255 prints as 0102ff.
        for (size_t i = 0; i < pal.size(); ++i)
            std::printf("%s%02x%02x%02x", i ? " " : ": ", pal[i][0] & 0xff, pal[i][1] & 0xff, pal[i][2] & 0xff);
        std::printf("\n");
    }
    for (const auto& t : r.transparency) {
        std::printf("transparency: %zu entries", t.size());
        for (size_t i = 0; i < t.size(); ++i) std::printf("%s%u", i ? " " : ": ", t[i]);
        std::printf("\n");
    }
    std::printf("xmp mode: %s\n", XmpModeName(o.xmp));
    std::fputs(FormatTextReport(t).c_str(), stdout);
    if (r.sectionBreak) std::printf("section ended with break code 2\n");
    for (const auto& b : out.bailOuts) {
        std::printf("bail-out %u during %s", b.code, PhaseName(b.phase));
        if (b.readCall >= 0) std::printf(" (read call %" PRId64 ")", b.readCall);
        std::printf("\n");
    }
    if (out.haveHeader)
        std::printf("rows: %" PRIu64 " of %u in %u read call%s\n", out.rows, out.header.height, out.readCalls,
                    out.readCalls == 1 ? "" : "s");
    if (out.resume.ran)
        std::printf("resume check: read call %u (from row %" PRIu64 ") %s\n", out.resume.call, out.resume.firstRow,
                    out.resume.matched ? "delivered the same rows again" : "delivered different rows");
    std::printf("result: %s%s%s\n", VerdictName(out.verdict), out.message.empty() ? "" : ": ",
                out.message.c_str());
}

}  // namespace

// Handles the inputs one after another, each with its own report, facts and outcome. A file that
// fails does not end the loop; its exit code is folded into the result, which stays kExitDecoded
// when there are no inputs.
int RunInfo(const Options& options, FilterDriver& driver) {
    const DriveSettings settings = SettingsFrom(options);
    int code = kExitDecoded;
    bool first = true;
    for (const std::string& path : options.inputs) {
        FileReport report;
        std::vector<Event> sectionEvents;  // text and XMP come only during the section
        DriveHooks hooks;
        // The hook holds references to report and sectionEvents, which must therefore live until
        // RunInput returns. Both are made anew for each input, so no file's events reach the next
        // one's report.
        hooks.onEvent = [&](const Event& e, Phase phase) {
            report.OnEvent(e, phase);
            if (phase == Phase::Section) sectionEvents.push_back(e);
        };
        InputBytes input(path);
        // Read before the run, which takes the facts through a pointer it can write to; that is
        // why their damage is printed only after RunInput.
        FileFacts facts = ReadFileFacts(&input, StdinLimit(options.maxPixels));
        FileOutcome out = RunInput(driver, input, &facts, settings, hooks, options.strict);
        const TextReport text = BuildTextReport(sectionEvents);
        // The text report is still printed after this, so a TextReport must own what it shows and
        // not point into the events.
        sectionEvents.clear();
        if (options.json) {
            std::printf("%s\n", JsonReport{options, out, report, text, facts, {}}.Build().c_str());
        } else {
            // The blank line only separates text reports, so none comes before the first; JSON
            // output stays at one object per line.
            if (!first) std::printf("\n");
            PrintText(options, out, report, text);
        }
        first = false;
        std::string error;
        // The report is flushed before the damage and problem messages are printed. A failed flush
        // ends the whole run: the remaining inputs are not read, and kExitUsage replaces the code
        // gathered so far.
        if (!FlushStdout(&error)) return kExitUsage;  // told once, when standard output is closed
        PrintDamage(path, facts.damage);
        // Damage is told for a decoded file as well, the outcome's message only when the exit code
        // is something else.
        if (out.exitCode != kExitDecoded) PrintProblem(path, out.message);
        code = WorseExit(code, out.exitCode);
    }
    return code;
}
