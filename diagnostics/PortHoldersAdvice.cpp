#include "diagnostics/PortHolders.h"

namespace norvane {

namespace {

// A holder list longer than this is cut: the first few say enough.
constexpr size_t kMaxHoldersNamed = 4;

}  // namespace

std::string DescribePortHolders(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (size_t i = 0; i < holders.size() && i < kMaxHoldersNamed; ++i) {
        if (i > 0) text += ", ";
        text += "PID " + std::to_string(holders[i].pid);
        if (!holders[i].name.empty()) text += " (" + holders[i].name + ")";
    }
    if (holders.size() > kMaxHoldersNamed) {
        text += " and " + std::to_string(holders.size() - kMaxHoldersNamed) + " more";
    }
    return text;
}

std::string BusyPortAdvice(const std::string& devicePath, const std::string& shownPath, const std::string& procRoot,
                           int ownPid)
{
    const PortHolderScan scan = FindPortHolders(devicePath, procRoot, ownPid);
    if (!scan.holders.empty()) {
        return "Held by " + DescribePortHolders(scan.holders) + "; close " +
               (scan.holders.size() == 1 ? "that program" : "those programs") + " and try again.";
    }
    if (scan.hiddenProcesses > 0) {
        return "The program holding it is not visible to this user (another user's process); "
               "'sudo fuser -v " + shownPath + "' names it.";
    }
    return {};
}

}  // namespace norvane
