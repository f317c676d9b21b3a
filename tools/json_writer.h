// A small streaming JSON writer: compact output, keys in the order written, strings
// escaped so that any byte sequence gives valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(const std::string& key);
    JsonWriter& String(const std::string& utf8);
    JsonWriter& Number(uint64_t v);
    JsonWriter& Signed(int64_t v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();

    const std::string& str() const { return out_; }

private:
    void Separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// Appends a JSON string literal for `text`; invalid UTF-8 becomes U+FFFD.
void AppendJsonString(std::string* out, const std::string& text);
