/*
 * Turns a JSON text into a tree of JsonValue by recursive descent, for tests that look up members
 * of the result. ParseDocument starts Parse, which picks the kind of value from its first
 * character and calls itself for members and elements. The helpers advance the shared position
 * pos_ and none goes back after a failure, so a nullopt from a nested value ends the whole parse,
 * and a reader serves for one document.
 */
#pragma once

// Just enough of a JSON reader to check the simulator's summary file: strict
// syntax, numbers as double, no escapes beyond \" and \\.
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace norvane::devsim_test {

// Declared first because objects and arrays contain values. JsonValue in turn holds them through
// shared_ptr, which works while the types are still incomplete.
struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        value;

    // The pointer is borrowed: it stays valid as long as some copy of this value still shares the
    // object.
    const JsonObject* Object() const {
        auto p = std::get_if<std::shared_ptr<JsonObject>>(&value);
        return p ? p->get() : nullptr;
    }
    std::optional<double> Number() const {
        auto p = std::get_if<double>(&value);
        return p ? std::optional<double>(*p) : std::nullopt;
    }
};

class JsonReader {
public:
    // Keeps a reference, so the text must outlive the reader; parsed values hold their own copies.
    explicit JsonReader(const std::string& text) : text_(text) {}

    // The whole text as one value; nullopt when it is not valid JSON.
    std::optional<JsonValue> ParseDocument() {
        auto value = Parse();
        SkipSpace();
        // Anything but space after the value makes the document invalid, as in "1 x".
        if (!value || pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void SkipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool Take(char c) {
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool TakeWord(const char* word) {
        const std::string w = word;
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    std::optional<std::string> String() {
        if (!Take('"')) return std::nullopt;
        std::string s;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            // Drops the backslash and takes the next character as it stands, so an escaped quote
            // does not end the string.
            if (text_[pos_] == '\\') ++pos_;
            if (pos_ >= text_.size()) return std::nullopt;
            s += text_[pos_++];
        }
        if (pos_ >= text_.size()) return std::nullopt;
        ++pos_;
        return s;
    }
    std::optional<JsonValue> Parse() {
        SkipSpace();
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            auto object = std::make_shared<JsonObject>();
            // Checked first for the empty object. After a comma another key is required, so
            // {"a":1,} fails. A repeated key keeps its last value.
            if (!Take('}')) {
                do {
                    auto key = String();
                    if (!key || !Take(':')) return std::nullopt;
                    auto member = Parse();
                    if (!member) return std::nullopt;
                    (*object)[*key] = *member;
                } while (Take(','));
                if (!Take('}')) return std::nullopt;
            }
            return JsonValue{object};
        }
        if (c == '[') {
            ++pos_;
            auto array = std::make_shared<JsonArray>();
            if (!Take(']')) {
                do {
                    auto element = Parse();
                    if (!element) return std::nullopt;
                    array->push_back(*element);
                } while (Take(','));
                if (!Take(']')) return std::nullopt;
            }
            return JsonValue{array};
        }
        if (c == '"') {
            auto s = String();
            if (!s) return std::nullopt;
            return JsonValue{*s};
        }
        if (TakeWord("true")) return JsonValue{true};
        if (TakeWord("false")) return JsonValue{false};
        if (TakeWord("null")) return JsonValue{nullptr};
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                                       text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E' ||
                                       text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
        }
        // No number character at all, which also catches unknown words and a missing value such as
        // in [1,].
        if (pos_ == start) return std::nullopt;
        // stod throws on a lone minus sign and on a number too large for double, such as 1e999.
        try {
            return JsonValue{std::stod(text_.substr(start, pos_ - start))};
        } catch (...) {
            return std::nullopt;
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace norvane::devsim_test
