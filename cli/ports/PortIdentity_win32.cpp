#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/ports/PortIdentity.h"
#include "common/WideText.h"

namespace norvane {

namespace {

// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr DWORD kLocationBytes = 1024;

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
                          ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(key);
    return read ? Utf8FromWide(name) : std::string();
}

// The location path Windows gives the port's device ("PCIROOT(0)#PCI(1400)#
// USBROOT(0)#USB(2)#USB(1)"): the first of its location paths, the same for
// whatever device is plugged into that socket. Empty when there is none.
std::string LocationPathOf(const std::string& comName)
{
    HDEVINFO set = SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return {};
    std::string location;
    for (DWORD index = 0; location.empty(); ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
        std::string name = PortNameOf(set, device);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        if (name != comName) continue;
        // A list of texts, each ending in a zero, and a zero after the last.
        std::vector<wchar_t> paths(kLocationBytes / sizeof(wchar_t) + 2, L'\0');
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, nullptr,
                                              reinterpret_cast<PBYTE>(paths.data()), kLocationBytes, nullptr)) {
            location = Utf8FromWide(paths.data());
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return location;
}

}  // namespace

PortIdentity IdentifyPort(const std::string& path, const std::string& /*sysfsRoot*/)
{
    PortIdentity network;
    if (IdentifyNetworkPort(path, network)) return network;
    // COM port names are case-insensitive and may carry the \\.\ prefix.
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    PortIdentity identity;
    identity.path = path;
    identity.tty = name;
    identity.deviceKey = "name:" + name;
    identity.physicalPath = LocationPathOf(name);
    return identity;
}

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's capacity and comes back as the name's length without the terminating
    // null.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return {};
    return std::string(name, size);
}

}  // namespace norvane
