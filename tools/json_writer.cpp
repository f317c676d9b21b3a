/*
 * Builds JSON text in one growing string as the calls arrive, with no document tree behind it. A
 * stack holds one flag per open container, telling whether the next item needs a comma, and a
 * second flag marks that a key has just been written. Keys, values and opening brackets consult
 * both before they append, so callers never write punctuation themselves. The order of calls is
 * theirs to keep: a value after its key, and an End for a Begin.
 */
#include "tools/json_writer.h"

#include <cstdio>

#include "host/text_report.h"

void AppendJsonString(std::string* out, const std::string& text) {
    out->push_back('"');
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A zero length costs one replacement character and one byte, so reading resumes at the
        // very next byte.
        size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out->append("\\ufffd");
            ++i;
            continue;
        }
        // C1 controls are valid JSON raw, but a terminal showing the line acts on them.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out->append(buf);
            i += 2;
            continue;
        }
        if (n > 1) {
            out->append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
            case '"': out->append("\\\""); break;
            case '\\': out->append("\\\\"); break;
            case '\n': out->append("\\n"); break;
            case '\r': out->append("\\r"); break;
            case '\t': out->append("\\t"); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out->append(buf);
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out->push_back('"');
}

// A value after a key takes no comma; at the top level the stack is empty and nothing is written.
void JsonWriter::Separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    out_.push_back('{');
    // Pushed after Separate, which must judge the comma by the parent container.
    first_.push_back(true);
    return *this;
}
JsonWriter& JsonWriter::EndObject() {
    out_.push_back('}');
    // Needs a matching Begin, since popping an empty vector is undefined.
    first_.pop_back();
    return *this;
}
JsonWriter& JsonWriter::BeginArray() {
    Separate();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
}
JsonWriter& JsonWriter::EndArray() {
    out_.push_back(']');
    first_.pop_back();
    return *this;
}
JsonWriter& JsonWriter::Key(const std::string& key) {
    Separate();
    AppendJsonString(&out_, key);
    out_.push_back(':');
    afterKey_ = true;
    return *this;
}
JsonWriter& JsonWriter::String(const std::string& utf8) {
    Separate();
    AppendJsonString(&out_, utf8);
    return *this;
}
JsonWriter& JsonWriter::Number(uint64_t v) {
    Separate();
    out_.append(std::to_string(v));
    return *this;
}
JsonWriter& JsonWriter::Signed(int64_t v) {
    Separate();
    out_.append(std::to_string(v));
    return *this;
}
JsonWriter& JsonWriter::Bool(bool v) {
    Separate();
    out_.append(v ? "true" : "false");
    return *this;
}
JsonWriter& JsonWriter::Null() {
    Separate();
    out_.append("null");
    return *this;
}
