// A minimal JSON reader for tests that check a program's JSON output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    // In document order. Members of a type complete only below: a pair of a type not
    // yet complete is refused by clang's C++20 library checks.
    std::vector<JsonMember> object;

    bool Has(const std::string& key) const;
    // The member with this key; a null value when there is none.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const;
    size_t size() const;
    bool IsNull() const { return type == Type::Null; }
    uint64_t U64() const { return static_cast<uint64_t>(number); }
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

inline size_t JsonValue::size() const { return type == Type::Array ? array.size() : object.size(); }

// False when `text` is not one JSON value (surrounding white space allowed).
bool ParseJson(const std::string& text, JsonValue* out);
