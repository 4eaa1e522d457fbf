#pragma once

#include <string>

#include "update/UpdateJob.h"

namespace norvane {

// The final --json object of a run:
// {"event":"result","exitCode":..,"resultCode":..,"status":..,"outcome":..,
//  "portFailure":..,"portFailureText":..,"detail":..,"note":..}
// `note` is left out when empty (it carries the device state after an interruption).
std::string ResultJson(const UpdateOutcome& outcome, int exitCode, const std::string& note);

// What the terminal adds to "Error: Could not open port": the reason, and for
// a permission problem how to get access. Empty when the port opened.
std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath);

}  // namespace norvane
