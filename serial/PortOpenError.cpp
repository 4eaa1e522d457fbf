/*
 * Hands one fixed message to the base and stores the reason.
 */
#include "serial/PortOpenError.h"

namespace norvane {

PortOpenError::PortOpenError(PortOpenFailure reason)
    : Exception("Could not open port"), reason_(reason)
{
}

}  // namespace norvane
