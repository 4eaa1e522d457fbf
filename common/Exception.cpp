/*
 * Takes over the message string and lends it out through what().
 */
#include "common/Exception.h"

#include <utility>

namespace norvane {

Exception::Exception(std::string message) : message_(std::move(message)) {}

const char* Exception::what() const noexcept { return message_.c_str(); }

}  // namespace norvane
