#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>

#include "tests/devsim/MiniJson.h"

namespace norvane::test {

// A member of a parsed JSON object; null when absent (or not an object).
inline const devsim_test::JsonValue* Member(const devsim_test::JsonValue& object, const std::string& key)
{
    const auto* members = object.Object();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

inline std::string Text(const devsim_test::JsonValue* value)
{
    const auto* text = value ? std::get_if<std::string>(&value->value) : nullptr;
    return text ? *text : "<not a string>";
}

inline bool IsNull(const devsim_test::JsonValue* value)
{
    return value != nullptr && std::holds_alternative<std::nullptr_t>(value->value);
}

// A folder of its own under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/norvane-cli-unit-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace norvane::test
