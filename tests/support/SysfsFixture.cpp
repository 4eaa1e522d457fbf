/*
 * Builds a small sysfs-like tree in a temporary folder from a line-based text and deletes it at
 * destruction. "device" and "tty" lines create folders and links and set current_, the folder that
 * following "attr" lines write into, so line order matters. current_ outlives a call, so a later
 * load may begin with attributes for the last folder.
 */
#include "tests/support/SysfsFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvane::test {

namespace fs = std::filesystem;

SysfsFixture::SysfsFixture()
{
    std::string pattern = (fs::temp_directory_path() / "norvane-sysfs-fixture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolves links in the temp path itself, so that canonical paths inside the tree begin with
    // root_.
    root_ = fs::canonical(pattern).string();
    fs::create_directories(fs::path(root_) / "class" / "tty");
    fs::create_directories(fs::path(root_) / "devices");
}

SysfsFixture::~SysfsFixture()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ignored);
}

void SysfsFixture::Load(const std::string& file)
{
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read fixture " + file);
    std::stringstream text;
    text << in.rdbuf();
    LoadText(text.str());
}

void SysfsFixture::SetAttribute(const std::string& relative, const std::string& value)
{
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << value << '\n';
}

void SysfsFixture::RemoveTty(const std::string& name)
{
    const fs::path link = fs::path(root_) / "class" / "tty" / name;
    std::error_code error;
    // Resolved before the link goes, since afterwards nothing leads to the folder. On failure the
    // target is empty and remove_all is skipped.
    const fs::path target = fs::canonical(link, error);
    fs::remove(link, error);
    if (!target.empty()) fs::remove_all(target, error);
}

void SysfsFixture::LoadText(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    const fs::path root(root_);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "device") {
            std::string path;
            std::string subsystem;
            words >> path >> subsystem;
            fs::create_directories(root / path);
            // A device may be named again to add attributes; its first subsystem link stays, as
            // creating it twice would throw.
            if (!subsystem.empty() && !fs::is_symlink(root / path / "subsystem")) {
                fs::create_directories(root / "bus" / subsystem);
                fs::create_directory_symlink(fs::relative(root / "bus" / subsystem, root / path),
                                             root / path / "subsystem");
            }
            current_ = path;
        } else if (kind == "attr") {
            std::string name;
            words >> name;
            std::string value;
            // Takes the rest of the line, spaces included: "attr product USB Serial" stores "USB
            // Serial".
            std::getline(words >> std::ws, value);
            if (name.empty() || current_.empty()) throw std::runtime_error("attr outside a device: " + line);
            SetAttribute(current_ + "/" + name, value);
        } else if (kind == "tty") {
            std::string name;
            std::string device;
            words >> name >> device;
            if (name.empty() || device.empty()) throw std::runtime_error("bad tty line: " + line);
            const fs::path ttyDir = root / device / "tty" / name;
            fs::create_directories(ttyDir);
            // For ttyUSB0 on devices/usb1, "device" points to ../.. and the class/tty entry to
            // ../../devices/usb1/tty/ttyUSB0. Relative targets stay inside the fixture.
            fs::create_directory_symlink(fs::relative(root / device, ttyDir), ttyDir / "device");
            fs::create_directory_symlink(fs::relative(ttyDir, root / "class" / "tty"), root / "class" / "tty" / name);
            current_ = fs::relative(ttyDir, root).string();
        } else {
            throw std::runtime_error("unknown fixture line: " + line);
        }
    }
}

std::string SysfsFixtureDir()
{
    return NORVANE_SYSFS_FIXTURE_DIR;
}

}  // namespace norvane::test
