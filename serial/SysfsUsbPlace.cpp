#include "serial/SysfsUsbPlace.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace norvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxAttributeBytes = 64;

std::string Trimmed(std::string text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string ReadSmallAttribute(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return Trimmed(text.substr(0, text.find('\n')));
}

// The bus a sysfs device belongs to: the name its `subsystem` link points at.
std::string SubsystemOf(const fs::path& dir)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(dir / "subsystem", error);
    return error ? std::string() : target.filename().string();
}

bool IsDecimal(const std::string& text)
{
    if (text.empty() || text.size() > 4) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Goes up from `dir` while it belongs to `subsystem`; returns the topmost
// device of that run (udev's path_id names a bus once, by its lowest device,
// and skips the bridges above it).
fs::path SkipSubsystem(fs::path dir, const std::string& subsystem, const fs::path& top)
{
    for (fs::path parent = dir.parent_path(); parent != top && parent != parent.parent_path();
         parent = parent.parent_path()) {
        if (SubsystemOf(parent) != subsystem) break;
        dir = parent;
    }
    return dir;
}

// What path_id puts in front of "usb-0:...": each pci or platform bus on
// the way up, named by its lowest device; devices of other kinds are passed.
std::string ControllerPrefix(const fs::path& controller, const fs::path& top)
{
    std::string prefix;
    for (fs::path dir = controller; !dir.empty() && dir != top && dir != dir.parent_path();
         dir = dir.parent_path()) {
        const std::string subsystem = SubsystemOf(dir);
        if (subsystem != "pci" && subsystem != "platform") continue;
        prefix = subsystem + "-" + dir.filename().string() + (prefix.empty() ? "" : "-" + prefix);
        dir = SkipSubsystem(dir, subsystem, top);
    }
    return prefix;
}

}  // namespace

UsbPortPlace ReadUsbPortPlace(const std::string& sysfsRoot, const std::string& ttyName)
{
    UsbPortPlace place;
    if (ttyName.empty() || ttyName == "." || ttyName == ".." || ttyName.find('/') != std::string::npos) {
        return place;
    }
    std::error_code error;
    const fs::path top = fs::weakly_canonical(fs::path(sysfsRoot) / "devices", error);
    const fs::path deviceDir = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / ttyName / "device", error);
    if (error) return place;

    // A usb-serial port (ttyUSB) numbers its ports within the interface; an
    // ACM port is the interface itself.
    const std::string portNumber = ReadSmallAttribute(deviceDir / "port_number");
    fs::path interfaceDir;
    for (fs::path dir = deviceDir; dir != top && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "bInterfaceNumber", error)) {
            interfaceDir = dir;
            break;
        }
    }
    if (interfaceDir.empty()) return place;
    place.interfaceNumber = ReadSmallAttribute(interfaceDir / "bInterfaceNumber");
    const std::string interfaceCount = ReadSmallAttribute(interfaceDir.parent_path() / "bNumInterfaces");
    if (IsDecimal(interfaceCount)) place.interfaceCount = std::stoi(interfaceCount);

    // "1-6.4.3:1.0": bus 1, hub ports 6.4.3, configuration 1, interface 0.
    const std::string interfaceName = interfaceDir.filename().string();
    const size_t dash = interfaceName.find('-');
    if (dash == std::string::npos || dash + 1 >= interfaceName.size()) return place;
    std::string path = "usb-0:" + interfaceName.substr(dash + 1);
    // Above the interface: the adapter, its hubs and the root hub, then the controller.
    fs::path controller = interfaceDir.parent_path();
    while (controller != top && controller != controller.parent_path() &&
           (SubsystemOf(controller) == "usb" || fs::exists(controller / "idVendor", error))) {
        controller = controller.parent_path();
    }
    const std::string prefix = ControllerPrefix(controller, top);
    if (!prefix.empty()) path = prefix + "-" + path;
    if (IsDecimal(portNumber)) path += "-port" + portNumber;
    place.physicalPath = path;
    return place;
}

}  // namespace norvane
