#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norvane {

// How a connection attempt ended.
enum class NetConnectResult {
    Connected,
    NoSuchHost,   // the name did not resolve
    Refused,      // the host answered, nothing listens on the port
    TimedOut,     // no answer within the time given
    Unreachable,  // no route to the host or network
    Failed,       // anything else (no sockets, out of resources)
};

// What a wait for input found.
enum class NetReadiness {
    Readable,  // bytes are there, or the peer closed (the next Receive says which)
    TimedOut,
};

// One TCP connection of the platform. Not thread-safe: one thread makes every call.
class NetTransport {
public:
    virtual ~NetTransport() = default;

    // Connects to `host` (a name, an IPv4 or an IPv6 address without brackets)
    // at `port`, trying each address the name resolves to, within `timeoutMs`
    // in all. The connection sends small writes at once (TCP_NODELAY).
    virtual NetConnectResult Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) = 0;
    virtual bool IsConnected() const = 0;
    virtual void Close() = 0;
    // Sends up to `count` bytes, giving up after `timeoutMs`; returns the count
    // the connection took (less on failure or time-out). Never raises a signal.
    virtual int32_t Send(const uint8_t* bytes, int32_t count, uint32_t timeoutMs) = 0;
    // Takes what has arrived without waiting, at most `capacity` bytes:
    // the count, 0 when nothing is there, -1 when the peer closed the
    // connection or it failed.
    virtual int32_t Receive(uint8_t* dest, int32_t capacity) = 0;
    // Waits at most `timeoutMs` for input or the peer's close; reads nothing.
    virtual NetReadiness WaitReadable(uint32_t timeoutMs) = 0;
};

// The platform's TCP connection (posix or win32 file).
std::unique_ptr<NetTransport> MakeTcpTransport();

}  // namespace norvane
