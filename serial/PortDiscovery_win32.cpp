/*
 * Lists the COM port interfaces that are present, through SetupAPI. Each Enumerate call opens its
 * own device information set and walks it by index, taking the path from the interface's detail
 * record and the name from the device's registry properties. A failed enumeration or detail call
 * ends the walk and the ports found so far are returned; a failed name lookup only substitutes a
 * stock name.
 */
#include "serial/PortDiscovery.h"

#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "common/WideText.h"

namespace norvane {

namespace {

// GUID_DEVINTERFACE_COMPORT {86E0D1E0-8089-11D0-9CE4-08003E301F73}
const GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr DWORD kFriendlyNameBytes = 260;  // 129 UTF-16 characters and the terminating zero
// A friendly name the system does not give still needs an entry, to keep
// names and paths in step.
constexpr const char* kUnnamedPort = "Serial Port";

// Owns the device information set for the length of one enumeration.
class DeviceInfoSet {
public:
    DeviceInfoSet()
        : set_(SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))
    {
    }
    ~DeviceInfoSet()
    {
        // SetupAPI reports a failed open as INVALID_HANDLE_VALUE, not null, and such a value must
        // not be destroyed.
        if (Valid()) {
            SetupDiDestroyDeviceInfoList(set_);
        }
    }
    // A copy would destroy the same set a second time.
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

std::string FriendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    // One character more than the size given, so the text always ends in a zero.
    wchar_t name[kFriendlyNameBytes / sizeof(wchar_t) + 1] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<PBYTE>(name), kFriendlyNameBytes, nullptr)) {
        return kUnnamedPort;
    }
    std::string text = Utf8FromWide(name);
    return text.empty() ? kUnnamedPort : text;
}

class SetupApiPortDiscovery final : public PortDiscovery {
public:
    std::vector<PortEntry> Enumerate() override
    {
        std::vector<PortEntry> ports;
        DeviceInfoSet set;
        if (!set.Valid()) {
            return ports;
        }
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA interfaceData{};
            interfaceData.cbSize = sizeof interfaceData;
            // Also fails once the index passes the last interface, which is the normal way out of
            // the loop.
            if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &kComPortInterface, index, &interfaceData)) {
                break;
            }
            SP_DEVINFO_DATA device{};
            device.cbSize = sizeof device;
            DWORD requiredBytes = 0;
            // Called without a buffer, so it is expected to fail with ERROR_INSUFFICIENT_BUFFER;
            // it still gives the size needed and fills the device record that FriendlyNameOf uses
            // below.
            if (!SetupDiGetDeviceInterfaceDetailW(set.Get(), &interfaceData, nullptr, 0, &requiredBytes, &device) &&
                GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                break;
            }
            if (requiredBytes < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
                break;
            }
            // DWORD elements keep the record aligned.
            std::vector<DWORD> buffer((requiredBytes + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
            // For 101 required bytes the buffer has (101 + 3) / 4 + 1 = 27 elements, or 108 bytes.
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // The size of the fixed structure, not of the buffer: SetupAPI rejects the call
            // otherwise.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(set.Get(), &interfaceData, detail, requiredBytes, nullptr,
                                                  nullptr)) {
                break;
            }
            ports.push_back({Utf8FromWide(detail->DevicePath), FriendlyNameOf(set.Get(), device)});
        }
        return ports;
    }
};

}  // namespace

std::unique_ptr<PortDiscovery> MakePlatformPortDiscovery()
{
    return std::make_unique<SetupApiPortDiscovery>();
}

}  // namespace norvane
