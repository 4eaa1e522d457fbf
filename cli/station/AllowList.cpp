/*
 * Turns --allow texts into rules and decides from a port's name and USB identity whether a station
 * may open it. ParseAllowRule stores a checked rule; DecideAllowed later runs the rules through
 * Matches, which uses GlobMatch for places. The order in DecideAllowed is the policy: the wanted
 * model's name passes at once, the other model's name refuses before any rule is read, and only
 * then can a rule admit the port.
 */
#include "cli/station/AllowList.h"

#include <algorithm>
#include <cctype>

#include "firmware/DeviceModels.h"
#include "firmware/PortModelGuard.h"

namespace norvane {

namespace {

bool IsUsbId(const std::string& text)
{
    // Four hex digits, a colon and four more, as in 0403:6001; the size is tested first so that
    // text[4] exists.
    if (text.size() != 9 || text[4] != ':') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i != 4 && std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
    }
    return true;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

bool Matches(const AllowRule& rule, const PortIdentity& identity)
{
    // An empty identity field matches no rule; without that test the glob '*' would admit a port
    // that has no USB place.
    switch (rule.kind) {
    case AllowRule::Kind::UsbId: return !identity.usbId.empty() && identity.usbId == rule.value;
    case AllowRule::Kind::Serial: return !identity.serialNumber.empty() && identity.serialNumber == rule.value;
    case AllowRule::Kind::PhysicalPath:
        return !identity.physicalPath.empty() && GlobMatch(rule.value, identity.physicalPath);
    }
    return false;
}

std::string RuleText(const AllowRule& rule)
{
    switch (rule.kind) {
    case AllowRule::Kind::UsbId: return "usb:" + rule.value;
    case AllowRule::Kind::Serial: return "serial:" + rule.value;
    case AllowRule::Kind::PhysicalPath: return "path:" + rule.value;
    }
    return {};
}

}  // namespace

bool ParseAllowRule(const std::string& text, AllowRule& rule, std::string& error)
{
    // Splits at the first colon only, since the value may hold more: usb:0403:6001 gives usb and
    // 0403:6001. Without a colon both parts stay empty and the text is refused.
    const size_t colon = text.find(':');
    const std::string kind = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (kind == "usb" && IsUsbId(value)) {
        // Lower case because Matches compares the ID exactly; serials and globs keep their case.
        rule = {AllowRule::Kind::UsbId, Lower(value)};
        return true;
    }
    if (kind == "serial" && !value.empty()) {
        rule = {AllowRule::Kind::Serial, value};
        return true;
    }
    if (kind == "path" && !value.empty()) {
        rule = {AllowRule::Kind::PhysicalPath, value};
        return true;
    }
    error = "--allow '" + text + "': use usb:VVVV:PPPP, serial:SERIAL or path:GLOB";
    return false;
}

AllowDecision DecideAllowed(const std::string& modelName, const std::vector<AllowRule>& rules,
                            const PortEntry& port, const PortIdentity& identity)
{
    if (PortNameBeginsWithModel(port.FriendlyName, modelName)) {
        return {true, "name begins with " + modelName};
    }
    // Named for the other model: no rule lets it through.
    const DeviceModel* model = FindModel(modelName);
    // A model name that FindModel does not know skips this check and leaves the decision to the
    // rules.
    const DeviceModel* portModel = model != nullptr ? OtherModelOfPort(port.FriendlyName, *model) : nullptr;
    if (portModel != nullptr) return {false, ModelMismatchSkipReason(*portModel, *model)};
    for (const AllowRule& rule : rules) {
        if (Matches(rule, identity)) return {true, "allowed by " + RuleText(rule)};
    }
    std::string reason = "name '" + port.FriendlyName + "' does not begin with " + modelName;
    reason += rules.empty() ? " (no --allow rule)" : " and no --allow rule matches";
    if (!identity.usbId.empty()) reason += "; USB " + identity.usbId;
    if (!identity.serialNumber.empty()) reason += ", serial " + identity.serialNumber;
    if (!identity.physicalPath.empty()) reason += ", at " + identity.physicalPath;
    return {false, reason};
}

bool GlobMatch(const std::string& pattern, const std::string& text)
{
    // Iterative match with one backtrack point: linear in practice, never recursive.
    size_t p = 0;
    size_t t = 0;
    size_t starAt = std::string::npos;
    size_t textAtStar = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            textAtStar = t;
        } else if (starAt != std::string::npos) {
            // Lets the last star take one more character and retries just after it. With a*c and
            // abcc, c fails on b, then matches the first c; the pattern ends too early, so the
            // star grows again and c matches the last one.
            p = starAt + 1;
            t = ++textAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so the pattern must be too: '2.*' matches '2.', but '2.?' still wants a
    // character.
    return p == pattern.size();
}

}  // namespace norvane
