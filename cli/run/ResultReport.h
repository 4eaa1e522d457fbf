#pragma once

#include <string>

#include "cli/run/RunLog.h"
#include "update/UpdateOutcome.h"

namespace norvane {

// The final --json object of a run:
// {"event":"result","exitCode":..,"resultCode":..,"status":..,"outcome":..,
//  "portFailure":..,"portFailureText":..,"detail":..,"note":..}
// `detail` (FailureDetail: the engine's failure message, else the error's)
// and `note` (the device state after an interruption) are left out when empty.
std::string ResultJson(const UpdateOutcome& outcome, int exitCode, const std::string& note);

// The line under a failed run's status, as the window shows it too
// (FailureReasonLine), without the erased-device note (the result's note
// says it). Empty for a success.
std::string FailureReason(const UpdateOutcome& outcome, const std::string& portPath);

// What only the terminal adds under the reason line: for a missing local
// port, where to see the ports present (--list-ports). Empty otherwise.
std::string TerminalPortAdvice(const UpdateOutcome& outcome, const std::string& portPath);

// FailureReason of a port that did not open; empty when the port opened.
std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath);

// A start that ends before any device is touched (no port for the model,
// one device named twice, a log that does not open): `statusText` once on
// stderr after the program name and, with --json, as a result object on
// stdout (not for a usage error, which has none). Returns `exitCode`.
int ReportNotRun(const std::string& programName, bool json, UpdateOutcomeKind kind, int exitCode,
                 const std::string& statusText);

// Opens `path` as the run log, or says why not (ReportNotRun). Returns
// kExitSuccess when it is open, else the exit code (kExitUsage for a device
// named as the log, kExitInternal otherwise): then nothing may be run.
int OpenRunLogOrReport(RunLog& log, const std::string& path, bool json, const std::string& programName);

}  // namespace norvane
