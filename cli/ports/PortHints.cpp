/*
 * Turns a port that failed, or a search that found no port, into lines of advice to print.
 * PortTroubleHints picks the advice from the kind of trouble: other holders for a silent device,
 * the udev rule for a refused open. NoPortHints lists the ports that were seen instead. Both end
 * with at most one line from GrabberHint about services that claim serial adapters. The looks at
 * the machine go through the roots in HintSources, and an empty result means there is nothing to
 * say.
 */
#include "cli/ports/PortHints.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/output/PrintableText.h"
#include "diagnostics/PortHolders.h"
#include "diagnostics/SerialGrabbers.h"
#include "firmware/DeviceModels.h"
#include "serial/NetworkPortAddress.h"

namespace norvane {

namespace {

// `absolute` must begin with a slash, since it is appended as it stands. One trailing slash of the
// root is dropped, so "/tmp/fx/" and "/lib/udev" give "/tmp/fx/lib/udev"; the root "/" adds
// nothing, which avoids a doubled slash.
std::string JoinRoot(const std::string& root, const std::string& absolute)
{
    if (root.empty() || root == "/") return absolute;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + absolute;
}

void AddSilentHints(const std::string& portPath, const HintSources& sources, std::vector<std::string>& lines)
{
    // A terminal program that opened the port without a lock does not stop
    // the updater from opening it, but it reads the device's replies away.
    const PortHolderScan scan = FindPortHolders(portPath, sources.procRoot, sources.ownPid);
    if (!scan.holders.empty()) {
        lines.push_back(DescribePortHolders(scan.holders) + (scan.holders.size() == 1 ? " has " : " have ") +
                        PrintableText(portPath) +
                        " open as well and may be taking the device's replies; close " +
                        (scan.holders.size() == 1 ? "it" : "them") + " and try again.");
    }
}

// The reason line already names the group that owns the device; the lasting
// fix is the udev rule.
void AddPermissionHints(const HintSources& sources, std::vector<std::string>& lines)
{
    // With an error_code the filesystem checks return false instead of throwing, so a folder that
    // cannot be examined counts as absent and the hint is left out.
    std::error_code error;
    // Without udev (Windows, containers) a rule is no answer.
    if (!std::filesystem::is_directory(JoinRoot(sources.fsRoot, "/usr/lib/udev"), error) &&
        !std::filesystem::is_directory(JoinRoot(sources.fsRoot, "/lib/udev"), error)) {
        return;
    }
    // This runs after an open was refused, so finding the rule in place calls for different advice
    // than telling the user to install it.
    if (std::filesystem::exists(JoinRoot(sources.fsRoot, kUdevRulePath), error)) {
        lines.push_back(std::string("The udev rule ") + kUdevRulePath +
                        " is installed but did not give you access: it serves the user logged in at this "
                        "machine (not a remote login) and adapters whose USB product name begins with " +
                        ModelNameList(" or ") + "; for another adapter add a rule as 'man norvane-flash' shows (section FILES).");
    } else {
        lines.push_back(std::string("For good, without joining a group: install the udev rule ") + kUdevRulePath +
                        " (package norvane-flash; for another adapter see 'man norvane-flash', section FILES), then re-plug the "
                        "adapter.");
    }
}

// Builds one sentence however many services are found: the first is opened by "Hint: ", later ones
// are joined by "; also, ", and the full stop is added once at the end. With none found the text
// stays empty, which callers take as no line at all.
std::string GrabberHint(const HintSources& sources)
{
    std::string text;
    for (const SerialGrabber grabber : FindSerialGrabbers(sources.procRoot, sources.fsRoot)) {
        text += text.empty() ? "Hint: " : "; also, ";
        switch (grabber) {
        case SerialGrabber::Brltty:
            text += "brltty (a braille-display service) is present and claims common USB serial adapters "
                    "(CH340, CP210x) for itself; unless a braille display is used here, remove it "
                    "(sudo apt remove brltty) and re-plug the adapter";
            break;
        case SerialGrabber::ModemManager:
            text += std::string("ModemManager is present and probes new serial ports with modem commands; "
                                "the udev rule ") + kUdevRulePath +
                    " keeps it off the devices' adapters, for another adapter stop it "
                    "(sudo systemctl stop ModemManager)";
            break;
        }
    }
    return text.empty() ? text : text + ".";
}

// A silent device qualifies whatever `failure` holds, because the port did open. For a port that
// did not open, a permission refusal does not qualify: that is a matter of access rights, answered
// by the udev lines.
bool GrabberMayBeTheCause(PortTrouble trouble, PortOpenFailure failure)
{
    if (trouble == PortTrouble::DeviceSilent) return true;
    // brltty unbinds the adapter (the port vanishes); ModemManager holds it open.
    return failure == PortOpenFailure::Missing || failure == PortOpenFailure::Busy ||
           failure == PortOpenFailure::Other;
}

}  // namespace

HintSources SystemHintSources()
{
    HintSources sources;
    sources.ownPid = CurrentProcessId();
    return sources;
}

std::vector<std::string> PortTroubleHints(PortTrouble trouble, PortOpenFailure failure,
                                          const std::string& portPath, const HintSources& sources)
{
    std::vector<std::string> lines;
    // The processes and services of this machine have nothing to do with a
    // port on a server.
    if (IsNetworkPortPath(portPath)) return lines;
    // The trouble is tested before the failure, so a silent device never gets the permission
    // advice, even if `failure` says Permission.
    if (trouble == PortTrouble::DeviceSilent) {
        AddSilentHints(portPath, sources, lines);
    } else if (failure == PortOpenFailure::Permission) {
        AddPermissionHints(sources, lines);
    }
    if (GrabberMayBeTheCause(trouble, failure)) {
        const std::string hint = GrabberHint(sources);
        if (!hint.empty()) lines.push_back(hint);
    }
    return lines;
}

std::vector<std::string> NoPortHints(const std::vector<PortEntry>& seen, const HintSources& sources)
{
    std::vector<std::string> lines;
    if (seen.empty()) {
        lines.push_back("No serial ports were seen.");
    } else {
        lines.push_back("Ports seen:");
        // The widest name is measured first, on the printable form that is also shown, so the
        // subtraction below cannot go under zero. With names of 4 and 10 bytes, the padding is 8
        // and 2 spaces and the paths start in one column.
        size_t nameWidth = 0;
        for (const PortEntry& port : seen) nameWidth = std::max(nameWidth, PrintableText(port.FriendlyName).size());
        for (const PortEntry& port : seen) {
            const std::string name = PrintableText(port.FriendlyName);
            lines.push_back("  " + name + std::string(nameWidth - name.size() + 2, ' ') + PrintableText(port.Path));
        }
    }
    // Asked even when ports were seen, since the adapter that was wanted may be the one missing
    // from the list.
    const std::string hint = GrabberHint(sources);
    if (!hint.empty()) lines.push_back(hint);
    return lines;
}

}  // namespace norvane
