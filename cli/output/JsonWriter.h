#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// `text` as a JSON string literal, quotes included. Control characters are
// escaped; a byte that is not valid UTF-8 (a port path can hold any byte) is
// written as the escape of the lone surrogate U+DC00 + byte (\udcXX), the
// convention of the surrogateescape error handler: a name that is not UTF-8
// is never mistaken for one that is, and the bytes can be recovered.
std::string JsonQuote(std::string_view text);

// Builds one JSON object on a single line, members in the order added.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& Add(std::string_view key, int value) { return Add(key, static_cast<int64_t>(value)); }
    JsonObject& Add(std::string_view key, unsigned value) { return Add(key, static_cast<int64_t>(value)); }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // `json` must be one whole JSON value made by this writer (an object's
    // Text(), or JsonArray's).
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    // The object text, without a line break.
    std::string Text() const { return body_ + "}"; }

private:
    void AddKey(std::string_view key);
    std::string body_ = "{";
};

// "[...]" of JSON values made by this writer.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace norvane
