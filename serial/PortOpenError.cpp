/*
 * Builds the exception that carries a failed open's details.
 */
#include "serial/PortOpenError.h"

#include <utility>

namespace norvane {

// The text comes by value, so a temporary is moved in, not copied.
PortOpenError::PortOpenError(PortOpenFailure reason, std::string systemText)
    : Exception("Could not open port"), reason_(reason), systemText_(std::move(systemText))
{
}

}  // namespace norvane
