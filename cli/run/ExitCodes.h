#pragma once

#include <span>
#include <string_view>

#include "update/UpdateOutcome.h"

namespace norvane {

// Exit codes of norvane-flash. Scripts on a production line branch on these,
// so they never change meaning.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitInternal = 1;     // internal error, busy engine, unwritable output
inline constexpr int kExitUsage = 2;        // bad command line
inline constexpr int kExitPackage = 3;      // a built-in firmware package did not unpack
inline constexpr int kExitPort = 4;         // no port found, or the port did not open
inline constexpr int kExitRefused = 5;      // the device refused a command or block
inline constexpr int kExitTimeout = 6;      // no reply in time, or a write failed
inline constexpr int kExitSomeFailed = 7;   // several devices at once: at least one did not succeed
inline constexpr int kExitDoctorFound = 8;  // --doctor found something that stops a run
inline constexpr int kExitInterrupted = 130;  // Ctrl-C / SIGTERM during a run (128 + SIGINT)

// What each exit code means, in the order of the codes: the usage text, the
// man page and the guide are made from this (cli/docs/OptionDocs.cpp). Texts
// use the option table's markup.
struct ExitCodeRow {
    int code;
    std::string_view brief;  // the usage text's few words
    std::string_view text;   // the man page's and the guide's sentence
};
std::span<const ExitCodeRow> ExitCodeTable();

int ExitCodeForOutcome(UpdateOutcomeKind kind);

// Stable lower-case names for the JSON result ("success", "port-error", ...).
const char* OutcomeKindName(UpdateOutcomeKind kind);
const char* PortFailureName(PortOpenFailure failure);

}  // namespace norvane
