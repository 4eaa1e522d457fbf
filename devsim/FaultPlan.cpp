/*
 * Parses command selectors from text, decides whether a given command is selected, and writes
 * selectors and whole fault plans as text. A selector combines what is counted, one kind or all
 * commands together, with the count that has to match. Count 0 selects every command, so the
 * parser leaves it at 0 only when the text names no number.
 */
#include "devsim/FaultPlan.h"

#include <charconv>
#include <sstream>

namespace norvane {

namespace {

// Decimal digits only, and all of the text must be used: "3" gives 3, while "", "3x", "0x2", "-1"
// and values beyond 32 bits give nullopt. Zero is refused because nth == 0 already means every
// command.
std::optional<uint32_t> ParsePositive(const std::string& text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || value == 0) return std::nullopt;
    return value;
}

}  // namespace

bool CommandSelector::Matches(CommandKind commandKind, uint32_t nthOfKind,
                              uint32_t nthOverall) const {
    // With anyKind set, the kind field is ignored and the overall count decides: "#7" matches the
    // seventh command whatever its kind.
    if (anyKind) return nth == 0 || nth == nthOverall;
    if (commandKind != kind) return false;
    return nth == 0 || nth == nthOfKind;
}

std::string CommandSelector::ToString() const {
    if (anyKind) return nth == 0 ? "all" : "#" + std::to_string(nth);
    std::string text = CommandKindName(kind);
    if (nth != 0) text += ":" + std::to_string(nth);
    return text;
}

std::optional<CommandSelector> ParseCommandSelector(const std::string& text) {
    CommandSelector selector;
    if (text == "all") return selector;
    if (!text.empty() && text[0] == '#') {
        auto nth = ParsePositive(text.substr(1));
        if (!nth) return std::nullopt;
        selector.nth = *nth;
        return selector;
    }
    // Without a colon, substr(0, npos) hands over the whole text as the kind. "erase:" does have a
    // colon, so its empty count is refused instead of being read as every erase.
    const size_t colon = text.find(':');
    auto kind = ParseCommandKind(text.substr(0, colon));
    if (!kind) return std::nullopt;
    selector.anyKind = false;
    selector.kind = *kind;
    if (colon != std::string::npos) {
        auto nth = ParsePositive(text.substr(colon + 1));
        if (!nth) return std::nullopt;
        selector.nth = *nth;
    }
    return selector;
}

bool FaultPlan::Any() const {
    // Optionals are tested for being set, not for their value, so silentAfterCommands holding 0
    // still counts as a fault.
    return refuse || silentAfterCommands || silentFrom || unplugAt || delayReply || zeroFill ||
           badChecksumFirst || emptyReplyFirst || unexpectedCodeFirst || splitReplies || noise ||
           replyTwice || lateDuplicate;
}

std::string FaultPlan::ToString() const {
    std::ostringstream out;
    if (refuse) out << "refuse " << refuse->ToString() << "\n";
    if (silentAfterCommands) out << "silent after " << *silentAfterCommands << " commands\n";
    if (silentFrom) out << "silent from " << silentFrom->ToString() << "\n";
    if (unplugAt) out << "unplug at " << unplugAt->ToString() << "\n";
    if (delayReply) {
        out << "delay " << delayReply->delayMs << " ms at " << delayReply->when.ToString() << "\n";
    }
    if (zeroFill) out << zeroFill->count << " zero bytes before " << zeroFill->when.ToString() << "\n";
    if (badChecksumFirst) out << "bad checksum reply before " << badChecksumFirst->ToString() << "\n";
    if (emptyReplyFirst) out << "empty reply before " << emptyReplyFirst->ToString() << "\n";
    if (unexpectedCodeFirst) {
        // The cast prints the code as a number; a uint8_t would go to the stream as a character.
        out << "reply code " << static_cast<int>(unexpectedCodeFirst->code) << " before "
            << unexpectedCodeFirst->when.ToString() << "\n";
    }
    if (splitReplies) {
        out << "split replies " << splitReplies->gapMs << " ms apart at "
            << splitReplies->when.ToString() << "\n";
    }
    if (replyTwice) out << "reply twice to " << replyTwice->ToString() << "\n";
    if (lateDuplicate) {
        out << "second reply " << lateDuplicate->delayMs << " ms after the first at "
            << lateDuplicate->when.ToString() << "\n";
    }
    if (noise) out << "noise of up to " << noise->maxBytes << " bytes before every reply\n";
    return out.str();
}

}  // namespace norvane
