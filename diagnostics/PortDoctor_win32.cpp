#include "diagnostics/PortDoctor.h"

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "common/WideText.h"
#include "diagnostics/UsbSerialDrivers_win32.h"
#include "serial/ExtraPorts.h"
#include "serial/PortDiscovery.h"

namespace norvane {

namespace {

// "COM7" from "COM7" or "\\.\COM7"; empty for any other path.
std::wstring BareComName(const std::string& path)
{
    std::wstring name = WideFromUtf8(path);
    if (name.rfind(L"\\\\.\\", 0) == 0) name = name.substr(4);
    if (name.size() < 4 || std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O' ||
        std::towupper(name[2]) != L'M') {
        return {};
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return {};
    }
    return name;
}

DoctorFinding CheckExists(const std::string& path)
{
    const std::wstring name = BareComName(path);
    if (name.empty()) {
        return {"exists", true, path + ": not a COM port name; not checked", ""};
    }
    // The device the system maps the name to ("\Device\Serial0",
    // "\Device\VCP0"); none when the port is not there.
    wchar_t target[512] = {};
    if (QueryDosDeviceW(name.c_str(), target, sizeof target / sizeof target[0]) != 0) {
        return {"exists", true, path + ": present (" + Utf8FromWide(target) + ")", ""};
    }
    // Not mapped by name (yet): the ports Windows lists, then the extra ones.
    const std::string bare = Utf8FromWide(name);
    for (const PortEntry& port : MakePlatformPortDiscovery()->Enumerate()) {
        if (_stricmp(port.Path.c_str(), bare.c_str()) == 0) {
            return {"exists", true, path + ": present (" + port.FriendlyName + ")", ""};
        }
    }
    for (const PortEntry& port : ExtraPortsFromEnvironment()) {
        if (_stricmp(port.Path.c_str(), bare.c_str()) == 0) {
            return {"exists", true, path + ": present (" + port.FriendlyName + ", from NORVANE_EXTRA_PORTS)", ""};
        }
    }
    return {"exists", false, path + ": Windows knows no such port", kUsbSerialDriverAdvice};
}

}  // namespace

// Windows has no groups on COM ports, no proc tree, no udev and no
// ModemManager; it says whether a port is there, but not who holds one.
DoctorUser CurrentDoctorUser()
{
    return {};
}

std::vector<DoctorFinding> CheckPort(const std::string& path, const DoctorSystem& /*system*/)
{
    std::vector<DoctorFinding> findings{CheckExists(path)};
    if (findings.front().ok) {
        findings.push_back({"holders", true,
                            path + ": Windows does not say which program holds a COM port; one held elsewhere "
                                   "fails to open as held by another program",
                            ""});
    }
    return findings;
}

DoctorFinding CheckUdevRule(const DoctorSystem& /*system*/)
{
    return {"udev-rule", true, "not needed on Windows", ""};
}

}  // namespace norvane
