#pragma once

#include <string>
#include <vector>

#include "serial/SysfsRoot.h"

namespace norvane {

// One thing the doctor looked at, and what to do when it is wrong.
struct DoctorFinding {
    std::string check;  // "exists", "access", "holders", "modem-manager", "udev-applies", "brltty", "latency-timer", "udev-rule"
    bool ok = true;
    std::string text;   // what was found, one line
    std::string fix;    // the command or step that mends it; empty when ok
};

// Whose access is judged: this process's user, or a fixture's.
struct DoctorUser {
    unsigned uid = 0;
    std::vector<unsigned> groups;  // primary and supplementary group IDs
};

// Where the doctor looks. The real system's by default; tests pass fixture trees.
struct DoctorSystem {
    std::string sysfsRoot = kSystemSysfsRoot;
    std::string procRoot = "/proc";
    std::string fsRoot = "/";                  // for installed programs and udev rules
    std::string udevDataRoot = "/run/udev/data";
    DoctorUser user;
    int ignorePid = 0;                         // our own process
    // Fixture trees stand plain files in for device nodes (making nodes
    // needs root); the real system wants a character device.
    bool requireCharDevice = true;
};

// This process's user.
DoctorUser CurrentDoctorUser();

// Everything about one port that can stop a run, read from sysfs, the proc
// tree and the udev database: the port is never opened.
std::vector<DoctorFinding> CheckPort(const std::string& path, const DoctorSystem& system);

// Whether the udev rule of the package is installed (its own copy or one in /etc).
DoctorFinding CheckUdevRule(const DoctorSystem& system);

// The rule's file name, as installed by the norvane-flash package.
inline constexpr const char* kUdevRuleName = "70-norvane-updater.rules";

}  // namespace norvane
