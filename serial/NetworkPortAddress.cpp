/*
 * Recognises, splits and rebuilds the text form of a network port's address. Parsing checks the
 * scheme, then cuts host and port apart by one of two routes, bracketed or plain, which meet again
 * for the shared length and port checks. The host keeps the case it was written in; lower case and
 * brackets are applied only when a name is built from the parsed address.
 */
#include "serial/NetworkPortAddress.h"

#include <cctype>
#include <cstring>

namespace norvane {

namespace {

constexpr size_t kMaxHostBytes = 253;  // the longest DNS name
constexpr uint32_t kMaxPort = 65535;

// Always returns false, so a caller can record the reason and leave in one statement.
bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

bool IsHostNameCharacter(char c)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// Inside the brackets: hex digits, colons, an embedded IPv4 part, a zone (%eth0).
bool IsIpv6Character(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.' || c == '%' || c == '-' ||
           c == '_';
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool IsNetworkPortPath(const std::string& path)
{
    const size_t schemeBytes = std::strlen(kNetworkPortScheme);
    // The size test comes first so that a shorter path is turned down before its prefix is
    // compared.
    return path.size() >= schemeBytes && Lower(path.substr(0, schemeBytes)) == kNetworkPortScheme;
}

// `address` is written only once every check has passed, so a failed parse leaves the caller's
// value as it was.
bool ParseNetworkPortAddress(const std::string& path, NetworkPortAddress& address, std::string* error)
{
    if (!IsNetworkPortPath(path)) {
        return Fail(error, "a network port begins with rfc2217://");
    }
    const std::string rest = path.substr(std::strlen(kNetworkPortScheme));
    std::string host;
    size_t portStart = 0;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            return Fail(error, "an IPv6 address needs its closing bracket");
        }
        host = rest.substr(1, close - 1);
        // Refuses "[myhost]:4000", and also empty brackets.
        if (host.find(':') == std::string::npos) {
            return Fail(error, "brackets hold an IPv6 address");
        }
        for (char c : host) {
            if (!IsIpv6Character(c)) return Fail(error, "the IPv6 address holds a character it cannot have");
        }
        if (close + 1 >= rest.size() || rest[close + 1] != ':') {
            return Fail(error, "the port number is missing (rfc2217://HOST:PORT)");
        }
        // For "[::1]:4000" the bracket closes at index 4, the colon is at 5 and the port starts at
        // 6. With nothing after the colon, the port text is empty and is refused below.
        portStart = close + 2;
    } else {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            return Fail(error, "the port number is missing (rfc2217://HOST:PORT)");
        }
        // More than one colon leaves it unclear where the host ends, as in "::1:4000".
        if (colon != rest.rfind(':')) {
            return Fail(error, "an IPv6 address goes in brackets (rfc2217://[::1]:PORT)");
        }
        host = rest.substr(0, colon);
        for (char c : host) {
            if (!IsHostNameCharacter(c)) return Fail(error, "the host name holds a character it cannot have");
        }
        portStart = colon + 1;
    }
    if (host.empty()) {
        return Fail(error, "the host is missing (rfc2217://HOST:PORT)");
    }
    if (host.size() > kMaxHostBytes) {
        return Fail(error, "the host name is too long");
    }
    const std::string portText = rest.substr(portStart);
    uint32_t port = 0;
    // Five digits reach 99999 at most, so the sum below cannot overflow. Leading zeros count too:
    // "00023" gives 23, "000023" is refused.
    if (portText.empty() || portText.size() > 5) {
        return Fail(error, "the port must be a number from 1 to 65535");
    }
    for (char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return Fail(error, "the port must be a number from 1 to 65535");
        }
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port == 0 || port > kMaxPort) {
        return Fail(error, "the port must be a number from 1 to 65535");
    }
    address.host = host;
    address.port = static_cast<uint16_t>(port);
    return true;
}

std::string NetworkPortEndpoint(const NetworkPortAddress& address)
{
    const std::string host = Lower(address.host);
    // A colon marks IPv6 reliably for parsed addresses, since the parser allows none in a plain
    // host.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(address.port);
}

std::string CanonicalNetworkPortName(const NetworkPortAddress& address)
{
    return kNetworkPortScheme + NetworkPortEndpoint(address);
}

}  // namespace norvane
