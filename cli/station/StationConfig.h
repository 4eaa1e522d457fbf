#pragma once

#include <string>
#include <vector>

namespace norvane {

// A station's settings file (the service reads /etc/norvane/station-NAME.conf):
// one "setting = value" a line, '#' starts a comment line, blank lines are
// skipped. The settings are the station's options without their dashes:
//   model = ZKS-310
//   allow = usb:0403:6001      (any number of lines)
//   slots = /etc/norvane/bench7.slots
//   log = /var/log/norvane/station-bench7.jsonl
//   max-parallel = 4
// "--config FILE" on the command line stands for those options, in the
// file's order, at its place; everything else is checked as if typed.
struct ConfigExpansion {
    bool ok = false;
    std::vector<std::string> args;  // the command line with each --config replaced
    std::string error;              // "FILE:LINE: ..." when not ok
};

ConfigExpansion ExpandConfigFiles(const std::vector<std::string>& args);

// The options a settings file's text stands for; `name` is used in errors.
ConfigExpansion StationConfigOptions(const std::string& text, const std::string& name);

}  // namespace norvane
