/*
 * Collects findings about one serial port from file metadata, sysfs, the proc tree and the udev
 * database, and words a fix for each problem. CheckPort drives it: it stats the path, resolves it
 * to a tty name and loads that port's udev record once, then passes these to the helpers, each of
 * which returns one DoctorFinding. A path that does not exist ends the check after its first
 * finding, because the others need the stat result. CheckUdevRule stands apart, since it asks
 * whether the packaged rule file is installed and depends on no port. Every location comes from
 * DoctorSystem, so the same code runs on fixture trees.
 */
#include "diagnostics/PortDoctor.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "diagnostics/BrlttyRules.h"
#include "diagnostics/DeviceGroup.h"
#include "diagnostics/PortHolders.h"
#include "diagnostics/SerialGrabbers.h"
#include "serial/LatencyTimer.h"
#include "serial/SysfsPortDiscovery.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// Follows links, so a /dev/serial/by-id name leads to "ttyUSB0", the name sysfs uses. If the path
// cannot be resolved, its own last part is used.
std::string TtyName(const std::string& path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return (error ? fs::path(path) : resolved).filename().string();
}

// `relative` must not begin with "/": joining an absolute path with fs::path drops the root, and
// the check would leave the fixture tree.
std::string JoinRoot(const std::string& root, const std::string& relative)
{
    return (fs::path(root) / relative).string();
}

// The udev database entry of the tty: "c<major>:<minor>" lines.
std::vector<std::string> UdevData(const DoctorSystem& system, const std::string& ttyName)
{
    // For ttyUSB0 the file class/tty/ttyUSB0/dev holds a text such as "188:0", which makes the
    // database entry "c188:0".
    std::ifstream devFile(JoinRoot(system.sysfsRoot, "class/tty/" + ttyName + "/dev"));
    std::string numbers;
    std::getline(devFile, numbers);
    std::vector<std::string> lines;
    // The text becomes part of a file name, so an empty one or one with a "/" is not used. The
    // result is then empty, as it is when the port has no entry; callers see no difference.
    if (numbers.empty() || numbers.find('/') != std::string::npos) return lines;
    std::ifstream data(JoinRoot(system.udevDataRoot, "c" + numbers));
    // Stops at 1000 lines, which bounds the memory used whatever the file holds.
    for (std::string line; lines.size() < 1000 && std::getline(data, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so "E:ID_MM_DEVICE_IGNORE=1" is not found in a line that merely begins
// with it.
bool HasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Judges access from the owner, group and mode bits, without opening the port. The uaccess tag
// changes the wording but not the verdict.
DoctorFinding Access(const std::string& path, const struct stat& info, const DoctorSystem& system,
                     const std::vector<std::string>& udev)
{
    const DoctorUser& user = system.user;
    const bool inGroup = std::find(user.groups.begin(), user.groups.end(), info.st_gid) != user.groups.end();
    // Read and write must both come from the same class, as programming needs both directions.
    // With mode 0660 and group dialout, a member of dialout passes and a user who is neither root,
    // owner nor member does not. User ID 0 passes whatever the bits say.
    const bool mayOpen = user.uid == 0 || (info.st_uid == user.uid && (info.st_mode & S_IRUSR) && (info.st_mode & S_IWUSR)) ||
                         (inGroup && (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP)) ||
                         ((info.st_mode & S_IROTH) && (info.st_mode & S_IWOTH));
    std::string group = DeviceOwningGroup(path);
    // A group without a name is shown by its number, so the text and the fix are never left blank.
    if (group.empty()) group = std::to_string(info.st_gid);
    const bool uaccess = HasLine(udev, "G:uaccess") || HasLine(udev, "Q:uaccess");
    DoctorFinding finding{"access", mayOpen, "", ""};
    finding.text = std::string(mayOpen ? "this user may open it" : "this user may not open it") + " (group " + group +
                   (uaccess ? ", udev gives the local session access: uaccess" : ", no uaccess tag") + ")";
    if (!mayOpen) {
        finding.fix = "sudo usermod -aG " + group + " \"$USER\"   (then log in again)";
    }
    return finding;
}

DoctorFinding Holders(const std::string& path, const DoctorSystem& system)
{
    // ignorePid leaves our own process out, or a check made while we hold the port would report us
    // as the holder.
    const PortHolderScan scan = FindPortHolders(path, system.procRoot, system.ignorePid);
    DoctorFinding finding{"holders", scan.holders.empty(), "", ""};
    if (scan.holders.empty()) {
        finding.text = "no other program has it open";
        // The finding stays ok, but the text admits that processes of other users could not be
        // looked into and gives the command that can.
        if (scan.hiddenProcesses > 0) finding.text += " (other users' processes not visible: sudo fuser -v " + path + ")";
        return finding;
    }
    finding.text = "held by";
    std::string pids;
    for (const PortHolder& holder : scan.holders) {
        finding.text += " PID " + std::to_string(holder.pid) + " (" + holder.name + ")";
        pids += " " + std::to_string(holder.pid);
    }
    // `pids` carries a blank before each number, so holders 12 and 34 give "kill 12 34".
    finding.fix = "close that program, or: kill" + pids;
    return finding;
}

// Whether udev gave the port what the packaged rule gives a device: the
// access tag and ModemManager's ignore flag. A rule that exists but does not
// match the adapter (its product name does not begin with a model name) shows
// here, not in the rule file.
DoctorFinding UdevApplies(const std::string& tty, const UsbPortIdentity& usb, const DoctorSystem& system,
                          const std::vector<std::string>& udev)
{
    DoctorFinding finding{"udev-applies", true, "", ""};
    // The tests run from "no rule is needed" to "a rule is missing". The first two end with ok
    // still true, because a port off USB or a system without udev has nothing to mend.
    if (usb.vendorProduct.empty()) {
        finding.text = "not a USB port: no udev rule is needed";
        return finding;
    }
    std::error_code error;
    if (!fs::is_directory(system.udevDataRoot, error)) {
        finding.text = "no udev database here (no udev daemon runs): no rule applies";
        return finding;
    }
    // The database exists but holds nothing for this port. Replaying the add event makes udev
    // process the port and write its record.
    if (udev.empty()) {
        finding.ok = false;
        finding.text = "udev has no record of this port";
        finding.fix = "sudo udevadm trigger --action=add /sys/class/tty/" + tty;
        return finding;
    }
    const bool tagged = HasLine(udev, "G:uaccess") || HasLine(udev, "Q:uaccess");
    const bool ignored = HasLine(udev, "E:ID_MM_DEVICE_IGNORE=1");
    if (tagged && ignored) {
        finding.text = "udev gave it the access tag (uaccess) and ModemManager's ignore flag";
        return finding;
    }
    finding.ok = false;
    // At least one of the two is missing here, so the last branch can only mean that the tag is
    // there and the ignore flag is not.
    const std::string missing = !tagged && !ignored ? "neither the access tag (uaccess) nor ModemManager's ignore flag"
                                : !tagged          ? "no access tag (uaccess)"
                                                   : "no ModemManager ignore flag (ID_MM_DEVICE_IGNORE)";
    finding.text = "udev gave it " + missing + ": no rule matches this adapter (USB " + usb.vendorProduct +
                   (usb.serialNumber.empty() ? "" : ", serial " + usb.serialNumber) +
                   "; the packaged rule covers adapters whose USB product name begins with a model name)";
    // "0403:6001" splits into "0403" and "6001", the form ID_VENDOR_ID and ID_MODEL_ID take. With
    // a serial number the rule covers this one adapter; without it, every adapter with the same
    // IDs.
    const std::string vendor = usb.vendorProduct.substr(0, usb.vendorProduct.find(':'));
    const std::string product = usb.vendorProduct.substr(usb.vendorProduct.find(':') + 1);
    const std::string match = "ENV{ID_VENDOR_ID}==\"" + vendor + "\", ENV{ID_MODEL_ID}==\"" + product + "\"" +
                              (usb.serialNumber.empty() ? "" : ", ENV{ID_SERIAL_SHORT}==\"" + usb.serialNumber + "\"");
    // Writes two rules. The first runs usb_id so that the ID_ properties exist when the second
    // compares them, so their order matters. `tee -a` appends, which keeps rules added earlier for
    // other adapters. The reload makes udev read the file, and the trigger applies it to this port
    // without unplugging it.
    finding.fix = "printf '%s\\n' 'SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\", IMPORT{builtin}=\"usb_id\"' 'SUBSYSTEM==\"tty\", " +
                  match + ", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee -a /etc/udev/rules.d/71-norvane-local.rules"
                  " && sudo udevadm control --reload && sudo udevadm trigger --action=add /sys/class/tty/" + tty;
    return finding;
}

DoctorFinding Brltty(const UsbPortIdentity& usb, const DoctorSystem& system)
{
    const std::string adapter = usb.vendorProduct.empty() ? std::string() : " (USB " + usb.vendorProduct + ")";
    const BrlttyRuleMatch match = FindBrlttyRule(system.fsRoot, usb.vendorProduct);
    if (match.line == 0) {
        return {"brltty", true,
                match.filesRead == 0 ? "brltty is present; it has no udev rules here, so it claims no adapter by itself" + adapter
                                     : "brltty is present; none of its udev rules claims this adapter" + adapter,
                ""};
    }
    return {"brltty", false,
            "brltty's udev rule " + match.file + ":" + std::to_string(match.line) + " claims this adapter" + adapter +
                ": brltty can take the port away when it is plugged in",
            BrlttyRuleOverrideFix(match) + "   (keeps brltty for braille displays on other adapters; only if no braille "
                                           "display is used here: sudo apt remove brltty)"};
}

// FindSerialGrabbers lists the programs that are present; the modem-manager and brltty findings
// both start from that one list.
bool Present(const std::vector<SerialGrabber>& grabbers, SerialGrabber grabber)
{
    return std::find(grabbers.begin(), grabbers.end(), grabber) != grabbers.end();
}

}  // namespace

DoctorUser CurrentDoctorUser()
{
    DoctorUser user;
    // The effective IDs are used because the kernel judges an open() by them, not by the user who
    // started the process.
    user.uid = static_cast<unsigned>(geteuid());
    user.groups.push_back(static_cast<unsigned>(getegid()));
    gid_t groups[256];
    // The list may or may not contain the effective group, which is why that one is added above; a
    // duplicate does no harm. On failure the count is -1, the loop does not run, and the effective
    // group alone remains.
    const int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) user.groups.push_back(static_cast<unsigned>(groups[i]));
    return user;
}

std::vector<DoctorFinding> CheckPort(const std::string& path, const DoctorSystem& system)
{
    std::vector<DoctorFinding> findings;
    struct stat info {};
    // stat() follows links and needs no right to the device itself, so the port can be examined
    // without being opened or its line disturbed.
    if (stat(path.c_str(), &info) != 0) {
        findings.push_back({"exists", false, "no such port",
                            "plug the device in and check the cable; norvane-flash --list-ports shows the ports seen"});
        return findings;
    }
    // A path of the wrong type is reported, but the remaining checks still run. Fixture trees
    // clear requireCharDevice, as their ports are plain files.
    if (system.requireCharDevice && !S_ISCHR(info.st_mode)) {
        findings.push_back({"exists", false, "not a serial device (no character device)", "name the device's port, e.g. /dev/ttyUSB0"});
    } else {
        findings.push_back({"exists", true, "present", ""});
    }
    const std::string tty = TtyName(path);
    // Read once and shared by the access, modem-manager and udev-applies findings, so all three
    // judge the same record.
    const std::vector<std::string> udev = UdevData(system, tty);
    findings.push_back(Access(path, info, system, udev));
    findings.push_back(Holders(path, system));

    const std::vector<SerialGrabber> grabbers = FindSerialGrabbers(system.procRoot, system.fsRoot);
    const bool mmIgnores = HasLine(udev, "E:ID_MM_DEVICE_IGNORE=1");
    // Only a ModemManager that is present and has no ignore flag for this port counts as a
    // problem; the flag alone settles it, whichever rule set it.
    if (!Present(grabbers, SerialGrabber::ModemManager)) {
        findings.push_back({"modem-manager", true, "ModemManager is not installed or running", ""});
    } else if (mmIgnores) {
        findings.push_back({"modem-manager", true, "ModemManager is present and ignores this port (ID_MM_DEVICE_IGNORE=1)", ""});
    } else {
        findings.push_back({"modem-manager", false,
                            "ModemManager is present and would probe this port (no ID_MM_DEVICE_IGNORE for it)",
                            "install the udev rule (see udev-rule), or: sudo systemctl stop ModemManager"});
    }
    // An adapter off USB leaves vendorProduct empty, which both UdevApplies and Brltty allow for.
    const UsbPortIdentity usb = ReadUsbIdentity(system.sysfsRoot, tty);
    findings.push_back(UdevApplies(tty, usb, system, udev));
    if (!Present(grabbers, SerialGrabber::Brltty)) {
        findings.push_back({"brltty", true, "brltty is not installed or running", ""});
    } else {
        findings.push_back(Brltty(usb, system));
    }
    const LatencyTimerState timer = ReadLatencyTimer(path, system.sysfsRoot);
    if (!timer.present) {
        // Having no timer is fine, as there is nothing that could hold replies back.
        findings.push_back({"latency-timer", true, "the adapter has no latency timer", ""});
    } else if (timer.foundMs <= kWantedLatencyTimerMs || timer.writable) {
        findings.push_back({"latency-timer", true,
                            "latency timer " + std::to_string(timer.foundMs) + " ms" +
                                (timer.foundMs > kWantedLatencyTimerMs ? " (lowered to 1 ms while a run has the port)" : ""),
                            ""});
    } else {
        findings.push_back({"latency-timer", false,
                            "latency timer " + std::to_string(timer.foundMs) + " ms, and this user may not lower it",
                            "echo 1 | sudo tee " + timer.attributePath +
                                "   (for good: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                                "ATTR{latency_timer}=\"1\" in a udev rule)"});
    }
    return findings;
}

DoctorFinding CheckUdevRule(const DoctorSystem& system)
{
    // The folders are tried in this order and the first one holding the file is reported, so a
    // copy in /etc is named before the package's own.
    for (const char* dir : {"etc/udev/rules.d", "usr/lib/udev/rules.d", "lib/udev/rules.d"}) {
        const std::string file = JoinRoot(JoinRoot(system.fsRoot, dir), kUdevRuleName);
        std::error_code error;
        // The error_code form returns false for a missing folder instead of throwing. The text is
        // built from `dir`, so a fixture's root is not shown.
        if (fs::is_regular_file(file, error)) return {"udev-rule", true, "installed: /" + std::string(dir) + "/" + kUdevRuleName, ""};
    }
    return {"udev-rule", false, std::string("the udev rule ") + kUdevRuleName + " is not installed",
            "sudo apt install norvane-flash (it installs the rule), or copy packaging/linux/" + std::string(kUdevRuleName) +
                " to /etc/udev/rules.d/, then: sudo udevadm control --reload && sudo udevadm trigger"};
}

}  // namespace norvane
