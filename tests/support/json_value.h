// A minimal JSON reader for tests that check a program's JSON output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::vector<std::pair<std::string, JsonValue>> object;  // in document order

    bool Has(const std::string& key) const;
    // The member with this key; a null value when there is none.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const;
    size_t size() const { return type == Type::Array ? array.size() : object.size(); }
    bool IsNull() const { return type == Type::Null; }
    uint64_t U64() const { return static_cast<uint64_t>(number); }
};

// False when `text` is not one JSON value (surrounding white space allowed).
bool ParseJson(const std::string& text, JsonValue* out);
