#pragma once

#include "common/Exception.h"
#include "serial/PortBackend.h"

namespace norvane {

// Raised by USerIO's constructor when the port does not open. The message is
// always "Could not open port"; Reason() tells a front end why, if it wants
// to say more.
class PortOpenError : public Exception {
public:
    explicit PortOpenError(PortOpenFailure reason);
    PortOpenFailure Reason() const noexcept { return reason_; }

private:
    PortOpenFailure reason_;
};

}  // namespace norvane
