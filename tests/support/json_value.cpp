/*
 * Parses JSON text by recursive descent into a tree of JsonValue, and answers lookups on that
 * tree. ParseJson runs one Parser over the text; Value dispatches on the next byte and calls
 * itself for members and items, with String, Hex4 and Utf8 handling quoted text. They share the
 * cursor i, and the first syntax error ends the whole parse. Lookups that find nothing yield one
 * shared null value instead of failing.
 */
#include "tests/support/json_value.h"

#include <cstdlib>

namespace {

// Returned by reference for missing keys and indices, so it must have static lifetime. Its own
// containers are empty, which lets lookups chain: with no "a", doc["a"]["b"] still yields this
// null.
const JsonValue kNull;

// i is the next unread byte and never passes s.size(). The text is held by reference, so it must
// outlive the parser.
struct Parser {
    const std::string& s;
    size_t i = 0;

    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    // compare clips at the end of the text, so a word cut short there is a mismatch. The cursor
    // moves only on a match, which lets Value try one word after another.
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s.compare(i, n, word) != 0) return false;
        i += n;
        return true;
    }
    // U+20AC, for instance, takes the three-byte branch and gives E2 82 AC.
    static void Utf8(std::string* out, uint32_t cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool Hex4(uint32_t* v) {
        if (i + 4 > s.size()) return false;
        *v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            *v <<= 4;
            if (c >= '0' && c <= '9')
                *v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                *v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                *v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool String(std::string* out) {
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        while (i < s.size()) {
            // Unsigned, because as a signed char a byte from 0x80 up would be negative and fail
            // the control character test below; such bytes are to pass through unchanged.
            unsigned char c = static_cast<unsigned char>(s[i++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out->push_back(static_cast<char>(c));
                continue;
            }
            if (i >= s.size()) return false;
            char e = s[i++];
            switch (e) {
                case '"': out->push_back('"'); break;
                case '\\': out->push_back('\\'); break;
                case '/': out->push_back('/'); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    uint32_t cp;
                    if (!Hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                        i += 2;
                        uint32_t lo;
                        if (!Hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    Utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    // *v must be freshly constructed: null sets nothing in it, false sets only the type, and
    // strings and containers are appended to.
    bool Value(JsonValue* v) {
        Space();
        if (i >= s.size()) return false;
        char c = s[i];
        if (c == '{') {
            v->type = JsonValue::Type::Object;
            ++i;
            Space();
            // The empty object is handled apart because after a comma the loop insists on another
            // key, so {"a":1,} is refused.
            if (i < s.size() && s[i] == '}') return ++i, true;
            for (;;) {
                Space();
                std::string key;
                if (!String(&key)) return false;
                Space();
                if (i >= s.size() || s[i++] != ':') return false;
                JsonValue member;
                if (!Value(&member)) return false;
                // Duplicate keys are all kept; the lookups take the first.
                v->object.push_back({std::move(key), std::move(member)});
                Space();
                if (i >= s.size()) return false;
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                if (s[i] == '}') return ++i, true;
                return false;
            }
        }
        if (c == '[') {
            v->type = JsonValue::Type::Array;
            ++i;
            Space();
            if (i < s.size() && s[i] == ']') return ++i, true;
            for (;;) {
                JsonValue item;
                if (!Value(&item)) return false;
                v->array.push_back(std::move(item));
                Space();
                if (i >= s.size()) return false;
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                if (s[i] == ']') return ++i, true;
                return false;
            }
        }
        if (c == '"') {
            v->type = JsonValue::Type::String;
            return String(&v->string);
        }
        if (Literal("true")) {
            v->type = JsonValue::Type::Bool;
            v->boolean = true;
            return true;
        }
        if (Literal("false")) {
            v->type = JsonValue::Type::Bool;
            return true;
        }
        if (Literal("null")) return true;
        const char* start = s.c_str() + i;
        char* end = nullptr;
        // strtod decides how far the number reaches. From "-12.5e1," it takes seven characters and
        // leaves the comma to the caller; when it converts nothing, end stays at start.
        double d = std::strtod(start, &end);
        if (end == start) return false;
        v->type = JsonValue::Type::Number;
        v->number = d;
        i += static_cast<size_t>(end - start);
        return true;
    }
};

}  // namespace

// Tells an absent key from one whose value is null, which operator[] cannot.
bool JsonValue::Has(const std::string& key) const {
    for (const auto& m : object)
        if (m.key == key) return true;
    return false;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& m : object)
        if (m.key == key) return m.value;
    return kNull;
}

const JsonValue& JsonValue::operator[](size_t index) const { return index < array.size() ? array[index] : kNull; }

bool ParseJson(const std::string& text, JsonValue* out) {
    Parser p{text};
    *out = JsonValue{};
    if (!p.Value(out)) return false;
    p.Space();
    // Text left over is an error: for "1 2" the cursor stops at 2 of 3.
    return p.i == text.size();
}
