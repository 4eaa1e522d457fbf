#pragma once

#include <exception>
#include <string>

namespace norvane {

// The one general exception type of the system: construction, unpacking and
// segment access fail with it, carrying a fixed English message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    const char* what() const noexcept override;
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace norvane
