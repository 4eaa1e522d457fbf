#pragma once

#include <cstdint>
#include <string_view>

namespace norvane {

// What the report takes from one run record. The views point into the line
// being read and are valid only while it is handled.
struct ReportRecord {
    int64_t slot = 0;
    std::string_view slotLabel;     // empty: none
    std::string_view physicalPath;  // empty: none
    std::string_view port;
    std::string_view host;          // empty: none
    std::string_view model;
    std::string_view lot;           // empty: none (and in records before 1.1)
    std::string_view outcome;       // "success", "refused", ...
    std::string_view detail;        // empty: none
    int64_t resultCode = 0;
    int64_t startMs = 0;  // milliseconds since 1970 (UTC)
    int64_t endMs = 0;
    uint64_t durationMs = 0;
    uint64_t eventHigh = 0;  // event_id, the UUID's 128 bits: a copy delivered twice has the same
    uint64_t eventLow = 0;
    bool Success() const { return outcome == "success"; }
    // Where the slot is: its USB place, else the port.
    std::string_view Place() const { return physicalPath.empty() ? port : physicalPath; }
};

}  // namespace norvane
