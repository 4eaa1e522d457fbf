#pragma once

#include <string>
#include <vector>

#include "cli/ports/PortIdentity.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// One --allow rule: a port passes when its adapter has this USB
// vendor:product ("usb:0403:6001"), this USB serial number
// ("serial:A10K3B2Z"), or a USB place matching this glob
// ("path:pci-0000:00:14.0-usb-0:2.*"; '*' any run, '?' one character).
struct AllowRule {
    enum class Kind { UsbId, Serial, PhysicalPath };
    Kind kind = Kind::UsbId;
    std::string value;
};

// Parses one rule; false with a one-line message when it is not one.
bool ParseAllowRule(const std::string& text, AllowRule& rule, std::string& error);

// Whether a station may open a port, and why (shown when it may not).
struct AllowDecision {
    bool allowed = false;
    std::string reason;  // "name begins with ZKS-310", "no rule allows it: ..."
};

// A port passes when its friendly name begins with `modelName` (the rule of
// --all) or any of `rules` matches it; a port named for the other model
// never passes, whatever the rules (PortModelGuard). Decided from the port list and sysfs
// alone: the port is not opened to decide.
AllowDecision DecideAllowed(const std::string& modelName, const std::vector<AllowRule>& rules,
                            const PortEntry& port, const PortIdentity& identity);

// Shell-style match of `text` against `pattern` with '*' and '?'.
bool GlobMatch(const std::string& pattern, const std::string& text);

}  // namespace norvane
