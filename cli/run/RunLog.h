#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "cli/ports/PortIdentity.h"
#include "firmware/FirmwareFacts.h"
#include "cli/run/RunLogFile.h"
#include "update/UpdateOutcome.h"

namespace norvane {

// One device run as the log keeps it.
struct RunRecord {
    int slot = 1;
    std::string slotLabel;     // the station's label for the slot (--slots); empty: none
    // The USB place (by-path name) comes with `port`: port.physicalPath.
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
    std::string detail;        // the engine's failure message, else the error's (FailureDetail)
    int exitCode = 0;          // what norvane-flash would exit with for this device alone
    std::string note;          // the device's state after an interruption
    std::string eventId;       // this record's own id (UUID v4): copies delivered twice share it
    std::string runId;         // shared by every record of one program start (UUID v4)
    std::string toolVersion;   // the version of norvane-flash that wrote it
};

// The record as one JSON object on one line (no line break), as
// docs/schemas/run-record.schema.json describes it. Unknown values are null,
// never left out, so every line has the same members.
std::string RunRecordJson(const RunRecord& record);

// "2026-12-16T07:09:35.123Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

// The JSON Lines run log (--log FILE). Safe to use from several threads and
// several programs: each record is whole at the end of the file and on disk
// before Write returns, or not in it at all (RunLogFile).
class RunLog {
public:
    // False with a message for the user ("cannot open the run log F: reason").
    bool Open(const std::string& path, std::string& error);
    // After a failed Open: the path names a terminal, FIFO, socket or other
    // device, which is a usage error, not a failure of the system.
    bool RefusedAsNotAFile() const { return notAFile_; }
    bool IsOpen() const { return file_.IsOpen(); }
    const std::string& Path() const { return path_; }
    bool Write(const RunRecord& record, std::string& error);

private:
    std::mutex mutex_;
    std::string path_;
    RunLogFile file_;
    bool notAFile_ = false;
};

}  // namespace norvane
