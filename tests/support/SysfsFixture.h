#pragma once

#include <string>

namespace norvane::test {

// A throw-away sysfs tree built from a fixture file (tests/serial/fixtures):
//
//   # comment
//   device <path under the root> [subsystem]   a folder; `subsystem` links to bus/<subsystem>
//   attr <name> <value ...>                    a file in the last device or tty folder
//   tty <name> <device path>                   <device path>/tty/<name> with its `device`
//                                              link, and class/tty/<name> linking to it
//
// so a file reads like the `udevadm info -a` chain it was taken from.
// Removed at the end. Throws std::runtime_error on a line it cannot read.
class SysfsFixture {
public:
    SysfsFixture();
    ~SysfsFixture();
    SysfsFixture(const SysfsFixture&) = delete;
    SysfsFixture& operator=(const SysfsFixture&) = delete;

    const std::string& Root() const { return root_; }
    // Adds what `file` (a path) describes to the tree.
    void Load(const std::string& file);
    // Adds the lines of `text` (the same form).
    void LoadText(const std::string& text);
    // Writes `value` to the attribute file at `relative` (made if missing).
    void SetAttribute(const std::string& relative, const std::string& value);
    // Removes the tty from class/tty and its folder (an unplug).
    void RemoveTty(const std::string& name);

private:
    std::string root_;
    std::string current_;  // folder the next `attr` goes to, relative to the root
};

// The folder of the fixture files.
std::string SysfsFixtureDir();

}  // namespace norvane::test
