#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/ports/PortIdentity.h"
#include "serial/SysfsPortDiscovery.h"

namespace norvane {

namespace {

std::string ResolvePath(const std::string& path)
{
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (resolved) return resolved.get();
    // A path that does not resolve (yet) is still compared in absolute form.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PortIdentity IdentifyPort(const std::string& path, const std::string& sysfsRoot)
{
    PortIdentity identity;
    if (IdentifyNetworkPort(path, identity)) return identity;
    identity.path = path;
    identity.tty = ResolvePath(path);
    struct stat info = {};
    // A character device is the same device under any name (links, hard
    // links, bind mounts); anything else is told apart by its resolved path.
    if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        identity.deviceKey = "char:" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    } else {
        identity.deviceKey = "path:" + identity.tty;
    }
    // Only /dev/<name> nodes have a sysfs entry under their name.
    if (identity.tty.rfind("/dev/", 0) == 0 && identity.tty.find('/', 5) == std::string::npos) {
        const UsbPortIdentity usb = ReadUsbIdentity(sysfsRoot, BaseName(identity.tty));
        identity.usbId = usb.vendorProduct;
        identity.serialNumber = usb.serialNumber;
        identity.interfaceNumber = usb.interfaceNumber;
        identity.interfaceCount = usb.interfaceCount;
        identity.physicalPath = usb.physicalPath;
    }
    return identity;
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace norvane
