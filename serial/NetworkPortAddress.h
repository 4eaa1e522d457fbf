#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// A port on a serial port server that speaks RFC 2217: "rfc2217://HOST:PORT",
// HOST a name, an IPv4 address or an IPv6 address in brackets.
inline constexpr const char* kNetworkPortScheme = "rfc2217://";

struct NetworkPortAddress {
    std::string host;  // without brackets
    uint16_t port = 0;
};

// True when `path` names a network port (the scheme, in any case), whether
// or not the rest is well formed.
bool IsNetworkPortPath(const std::string& path);

// Splits "rfc2217://HOST:PORT". False, with the reason in `error` when given,
// for anything else: a missing or empty host, characters a host name or
// address cannot hold, a port outside 1..65535, anything after the port.
bool ParseNetworkPortAddress(const std::string& path, NetworkPortAddress& address, std::string* error = nullptr);

// "rfc2217://host:port" with the host in lower case (IPv6 in brackets): one
// name for one server port however it was written.
std::string CanonicalNetworkPortName(const NetworkPortAddress& address);

// "host:port" ("[::1]:4000" for IPv6), for messages.
std::string NetworkPortEndpoint(const NetworkPortAddress& address);

}  // namespace norvane
