#pragma once

#include <map>
#include <string>
#include <vector>

namespace norvane {

// The slots of a station: which number and label each physical place gets.
// A slots file (--slots FILE) lists places in order, one per line:
//
//   # label  USB place (as --list-ports shows it after "at")
//   A1  pci-0000:00:14.0-usb-0:2.1:1.0-port0
//   A2  pci-0000:00:14.0-usb-0:2.2:1.0-port0
//
// Slot numbers follow the file (A1 is 1, A2 is 2). A place not in the file,
// and a port without a place (a pseudo-terminal, a network port), gets the
// next free number the first time the station sees it, and no label.
class SlotTable {
public:
    struct Slot {
        int number = 0;
        std::string label;  // empty: none
    };

    // Reads the file's lines; false with a message naming the line when one is wrong.
    bool Parse(const std::string& text, std::string& error);
    bool Load(const std::string& path, std::string& error);

    // The slot of a port: by `physicalPath` when it has one, else by `key`
    // (whatever else names the device). The same place always gets the same slot.
    Slot SlotFor(const std::string& physicalPath, const std::string& key);

    size_t ListedCount() const { return listed_.size(); }

private:
    std::map<std::string, Slot> listed_;    // physical place -> slot, from the file
    std::map<std::string, Slot> assigned_;  // seen later, by place or key
    int nextNumber_ = 1;
};

}  // namespace norvane
