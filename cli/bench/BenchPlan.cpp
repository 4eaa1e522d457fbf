/*
 * Decides which devices a bench run programs and builds the command that repeats a run. PlanBench
 * gathers the paths, resolves each to a device identity, sorts out duplicates and only then
 * numbers the slots; any error returns early with ok still false and no devices. RerunCommand puts
 * its variable arguments through ShellQuote, so a port or log path with odd characters stays one
 * shell word.
 */
#include "cli/bench/BenchPlan.h"

#include <cstdio>

#include "cli/output/PrintableText.h"
#include "cli/ports/PortChoice.h"
#include "cli/run/ExitCodes.h"
#include "firmware/DeviceModels.h"

namespace norvane {

std::pair<int, int> FindSameDevice(const std::vector<PortIdentity>& ports)
{
    // Compares each pair once, so the pair returned has the lowest first index. The keys are
    // compared, not the paths, which is how two names of one device are found.
    for (size_t i = 0; i < ports.size(); ++i) {
        for (size_t k = i + 1; k < ports.size(); ++k) {
            if (ports[i].deviceKey == ports[k].deviceKey) return {static_cast<int>(i), static_cast<int>(k)};
        }
    }
    return {-1, -1};
}

BenchPlan PlanBench(const std::vector<std::string>& portPaths, bool allPorts, const std::string& model,
                    const std::vector<PortEntry>& listed, const std::string& sysfsRoot)
{
    BenchPlan plan;
    std::vector<std::string> paths = portPaths;
    // Listed ports go in after the named ones, and the duplicate search below relies on that
    // order.
    if (allPorts) {
        for (const PortEntry& entry : listed) {
            if (PortNameBeginsWithModel(entry.FriendlyName, model)) paths.push_back(entry.Path);
        }
        if (paths.empty()) {
            plan.exitCode = kExitPort;
            plan.error = "Error: no port whose name begins with " + model +
                         " was found; name them with --port PATH (see --list-ports)";
            return plan;
        }
    }
    std::vector<PortIdentity> identities;
    // identities[i] belongs to paths[i] from here on, so whatever is removed from one must be
    // removed from the other.
    for (const std::string& path : paths) identities.push_back(IdentifyPort(path, sysfsRoot));
    if (allPorts) {
        // The port list may show one device under two names (a device node
        // and a link to it from the extra ports): programmed once, under the
        // first name. Only a device named twice with --port is a mistake.
        const size_t named = portPaths.size();
        // Runs from the end down to the first listed entry, so an erase only moves entries already
        // checked. Named entries are never erased: a listed port that repeats a named one is
        // dropped, while two equal named ones stay for the check below.
        for (size_t k = identities.size(); k-- > named;) {
            for (size_t i = 0; i < k; ++i) {
                if (identities[i].deviceKey == identities[k].deviceKey) {
                    identities.erase(identities.begin() + static_cast<std::ptrdiff_t>(k));
                    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(k));
                    // Entry k is gone, so comparing it further would read another entry or run
                    // past the end.
                    break;
                }
            }
        }
    }
    const auto [first, second] = FindSameDevice(identities);
    if (first >= 0) {
        plan.exitCode = kExitUsage;
        plan.error = "ports " + paths[static_cast<size_t>(first)] + " and " + paths[static_cast<size_t>(second)] +
                     " are the same device (" + identities[static_cast<size_t>(first)].tty +
                     "); name each device once";
        return plan;
    }
    for (size_t i = 0; i < identities.size(); ++i) {
        BenchDevice device;
        // Numbered after duplicates are dropped, so slots run 1, 2, ... without gaps.
        device.slot = static_cast<int>(i) + 1;
        device.port = identities[i];
        device.friendlyName = ListedNameOf(identities[i], listed, sysfsRoot);
        plan.devices.push_back(std::move(device));
    }
    plan.ok = true;
    return plan;
}

namespace {

// A control character, a C1 control or a byte that is no UTF-8.
bool HasUnprintable(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. The length test comes first, so text[i +
        // 1] is read only when the sequence has a second byte.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || byte < 0x20 || byte == 0x7F || c1) return true;
        if (length > 1) i += length - 1;
    }
    return false;
}

}  // namespace

std::string ShellQuote(const std::string& text)
{
    static const std::string kSafe =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=/.,:@%";
    // Empty text must not return here: unquoted it would vanish from the command, while the code
    // below turns it into ''.
    if (!text.empty() && text.find_first_not_of(kSafe) == std::string::npos) return text;
    if (HasUnprintable(text)) {
        // Control characters or bytes that are no UTF-8: $'...' with \xNN
        // (bash, zsh, ksh), so the command shows plainly and still names
        // the same bytes when pasted.
        std::string quoted = "$'";
        for (size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const size_t length = Utf8SequenceLength(text, i);
            if (byte == '\'' || byte == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(byte);
            } else if (length == 0 || byte < 0x20 || byte == 0x7F || byte == 0xC2) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                quoted += escaped;
            } else {
                quoted += text.substr(i, length);
                i += length - 1;
            }
        }
        return quoted + "'";
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string RerunCommand(const std::string& programName, const std::string& model,
                         const std::vector<std::string>& ports, const std::string& logPath,
                         const std::string& lot)
{
    std::string command = programName + " --model " + ShellQuote(model);
    // The order is kept, but the new run counts slots from 1: if only slot 3 failed, it is slot 1
    // next time.
    for (const std::string& port : ports) command += " --port " + ShellQuote(port);
    if (!logPath.empty()) command += " --log " + ShellQuote(logPath);
    if (!lot.empty()) command += " --lot " + ShellQuote(lot);
    return command;
}

}  // namespace norvane
