/*
 * Gives each USB place a slot number that stays the same for the life of the table. Load reads a
 * slots file and Parse numbers its places; SlotFor looks among those, then among places and keys
 * seen earlier, and otherwise hands out the next number. Both kinds draw on one counter, so the
 * file must be loaded before the first SlotFor for its numbers to start at 1.
 */
#include "cli/station/SlotTable.h"

#include "cli/files/RegularFile.h"
#include "cli/output/PrintableText.h"

#include <fstream>
#include <set>
#include <sstream>

namespace norvane {

namespace {

constexpr size_t kMaxSlotsFileBytes = 1 << 20;

}  // namespace

// On failure the places read before the bad line stay listed and their numbers stay used.
bool SlotTable::Parse(const std::string& text, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> labels;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::string label;
        std::string place;
        std::string extra;
        if (!(words >> label) || label[0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // A third word is accepted only when it opens a comment: 'A1 place # left' passes, 'A1
        // place left' does not.
        if (!(words >> place) || (words >> extra && extra[0] != '#')) {
            error = where + "expected a label and a USB place, e.g. 'A1 pci-0000:00:14.0-usb-0:2.1:1.0-port0'";
            return false;
        }
        if (!labels.insert(label).second) {
            error = where + "label " + label + " given twice";
            return false;
        }
        if (listed_.count(place) != 0) {
            error = where + place + " given twice";
            return false;
        }
        // Counts accepted places, not file lines, so comments and blank lines leave no gaps in the
        // numbers.
        listed_[place] = Slot{nextNumber_++, label};
    }
    return true;
}

bool SlotTable::Load(const std::string& path, std::string& error)
{
    std::string text;
    std::string reason;
    const FileResult read = ReadRegularFile(path, kMaxSlotsFileBytes, text, reason);
    if (read != FileResult::Done) {
        error = "cannot read the slots file " + PrintableText(path) + ": " + reason;
        return false;
    }
    std::string lineError;
    if (!Parse(text, lineError)) {
        error = "slots file " + PrintableText(path) + ", " + PrintableText(lineError);
        return false;
    }
    return true;
}

SlotTable::Slot SlotTable::SlotFor(const std::string& physicalPath, const std::string& key)
{
    if (!physicalPath.empty()) {
        const auto listed = listed_.find(physicalPath);
        if (listed != listed_.end()) return listed->second;
    }
    // The prefix keeps a place and a key with the same text from sharing a slot.
    const std::string name = physicalPath.empty() ? "key:" + key : "place:" + physicalPath;
    const auto known = assigned_.find(name);
    if (known != assigned_.end()) return known->second;
    Slot slot{nextNumber_++, {}};
    assigned_[name] = slot;
    return slot;
}

}  // namespace norvane
