#pragma once

#include <optional>
#include <string>

namespace norvane {

// A line of the braille daemon's own udev rules that claims an adapter.
struct BrlttyRuleMatch {
    std::string file;     // as installed, e.g. "/usr/lib/udev/rules.d/85-brltty.rules"
    int line = 0;         // 1-based
    bool local = false;   // the file is already a local one (/etc/udev/rules.d)
    int filesRead = 0;    // brltty rule files in effect, matching or not
};

// Reads the brltty udev rule files in effect under `fsRoot` (a name in
// /etc/udev/rules.d hides the same name in /run, /usr/local/lib, /usr/lib and
// /lib, a link to /dev/null masks it, as udev does) and looks for a line that
// matches the USB adapter `vendorProduct` ("0403:6001"): ENV{PRODUCT}=="403/6001/..."
// or idVendor and idProduct (ATTRS, ATTR or ENV{ID_VENDOR_ID}/ENV{ID_MODEL_ID})
// on one line. Returns the first such line, or one with line 0 and only
// filesRead set when none matches. Never throws.
BrlttyRuleMatch FindBrlttyRule(const std::string& fsRoot, const std::string& vendorProduct);

// The commands that keep brltty off that one adapter while it still serves a
// braille display on any other: a local copy of the rule file in
// /etc/udev/rules.d with the matching line commented out (or the line
// commented out where the file is local already), then a reload.
std::string BrlttyRuleOverrideFix(const BrlttyRuleMatch& match);

}  // namespace norvane
