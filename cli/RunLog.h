#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/PortIdentity.h"
#include "cli/RunLogFile.h"
#include "serial/PortDiscovery.h"
#include "update/UpdateJob.h"

namespace norvane {

// What a run writes, the same for every device of one start.
struct FirmwareFacts {
    std::string model;         // "ZKS-310"
    std::string version;       // "6.1.1"
    bool standIn = false;      // built with the generated stand-in packages
    std::string imageSha256;   // of the 256 KiB flash contents after success (as --export-image writes them)
    std::string loaderSha256;  // of the loader's segment bytes, in the order they are written to RAM
};

// Fingerprints the built-in firmware for `deviceIndex`. A package that does
// not unpack leaves its hash empty; the run itself then reports why.
FirmwareFacts DescribeFirmware(int deviceIndex);

// One device run as the log keeps it.
struct RunRecord {
    int slot = 1;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    uint64_t durationMs = 0;
    std::string host;
    PortIdentity port;
    std::string friendlyName;  // from the port list; empty when the port is not listed
    FirmwareFacts firmware;
    uint64_t bytesSent = 0;    // every byte written to the serial line
    uint32_t resultCode = 0;
    UpdateOutcomeKind outcome = UpdateOutcomeKind::Internal;
    std::string status;        // the final status text
    int exitCode = 0;          // what norvane-flash would exit with for this device alone
    std::string note;          // the device's state after an interruption
};

// The record as one JSON object on one line (no line break). Unknown values
// are null, never left out, so every line has the same members.
std::string RunRecordJson(const RunRecord& record);

// "2026-12-16T07:09:35.123Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

// The friendly name the port list gives the device `port` names (by path, or
// by another path to the same device); empty when it is not listed.
std::string ListedNameOf(const PortIdentity& port, const std::vector<PortEntry>& listed,
                         const std::string& sysfsRoot);

// A run that did not succeed after Ctrl-C counts as interrupted, whatever the
// engine made of it.
UpdateOutcome SettleOutcome(UpdateOutcome outcome, bool cancelRequested);

// The JSON Lines run log (--log FILE). Safe to use from several threads: each
// record is one append-mode write, on disk before Write returns.
class RunLog {
public:
    // False with a message for the user ("cannot open the run log F: reason").
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Path() const { return path_; }
    bool Write(const RunRecord& record, std::string& error);

private:
    std::mutex mutex_;
    std::string path_;
    RunLogFile file_;
};

}  // namespace norvane
