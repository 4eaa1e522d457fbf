#pragma once

#include <string>

namespace norvane {

// What a port path names: the device it resolves to and, for a USB adapter,
// its identity. One file per OS provides it.
struct PortIdentity {
    std::string path;          // as given on the command line or in the port list
    std::string tty;           // the device it resolves to (links followed); the path when unresolvable
    std::string deviceKey;     // equal for two paths that reach one device
    std::string usbId;         // "0403:6001"; empty when not known
    std::string serialNumber;  // USB serial string; empty when not known
    std::string interfaceNumber;  // the adapter's interface, "00", "01"; empty when not known
    int interfaceCount = 0;       // interfaces the adapter has; 0 when not known
    // The USB place, named as /dev/serial/by-path names it on Linux; empty for
    // pseudo-terminals, network ports and where it is not known.
    std::string physicalPath;
};

// A port on an RFC 2217 server ("rfc2217://HOST:PORT"): `identity` gets the
// canonical name as tty and device key, nothing USB. False for any other path.
bool IdentifyNetworkPort(const std::string& path, PortIdentity& identity);

// Resolves `path`; never throws. `sysfsRoot` is where the USB attributes are
// looked up on Linux (kSystemSysfsRoot; tests pass a fixture); other systems
// ignore it.
PortIdentity IdentifyPort(const std::string& path, const std::string& sysfsRoot);

// This machine's name for the run log; empty when the system will not say.
std::string HostName();

}  // namespace norvane
