#pragma once

#include <string>

#include "common/Exception.h"
#include "serial/PortBackend.h"

namespace norvane {

// Raised by USerIO's constructor when the port does not open. The message is
// always "Could not open port"; Reason() tells a front end why, if it wants
// to say more, and SystemText() the system's own words for a reason of the
// Other kind.
class PortOpenError : public Exception {
public:
    explicit PortOpenError(PortOpenFailure reason, std::string systemText = {});
    PortOpenFailure Reason() const noexcept { return reason_; }
    const std::string& SystemText() const noexcept { return systemText_; }

private:
    PortOpenFailure reason_;
    std::string systemText_;
};

}  // namespace norvane
