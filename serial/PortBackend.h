#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <string>

namespace norvane {

// Why a port did not open, captured where the OS error happens so a front end
// can say something useful ("Could not open port" stays the message).
enum class PortOpenFailure {
    None,
    EmptyPath,
    Missing,          // no such device
    Busy,             // held by another opener
    Permission,       // no access rights (on Linux: not in the owning group)
    NotASerialPort,   // exists but is no terminal device
    SettingsRefused,  // the driver refused the line settings or time-outs
    Unreachable,      // a network port: no connection to the server (refused, no route, no answer)
    Other,
};

const char* DescribePortOpenFailure(PortOpenFailure failure);

// What a readiness wait on a port found.
enum class PortReadiness {
    Readable,     // input is there (or the driver says so)
    TimedOut,     // the time ran out with nothing to read
    HungUp,       // the line is gone or failed: nothing will come
    Unsupported,  // this backend cannot wait; the caller polls
};

// One open serial port of the platform. USerIO owns exactly one.
class PortBackend {
public:
    virtual ~PortBackend() = default;

    // Opens `path` exclusively at `baudRate` 8N1, no flow control, DTR/RTS off,
    // reads returning at once. On failure nothing stays open and
    // LastOpenFailure() says why.
    virtual bool Open(const std::string& path, int32_t baudRate) = 0;
    virtual PortOpenFailure LastOpenFailure() const = 0;
    // The system's own words for the last failed open ("Permission denied",
    // a Windows error's text, what a port server said, whose lock file holds
    // it), empty when the system gave none.
    virtual std::string LastOpenFailureText() const { return {}; }
    virtual bool IsOpen() const = 0;
    // A flag that, once set (from another thread or a signal handler), ends
    // an open still under way as failed (PortOpenFailure::Other). Only a
    // backend whose open waits on a peer looks at it; null: none.
    virtual void SetOpenCancel(const std::atomic<bool>* cancel) { (void)cancel; }
    virtual void Close() = 0;
    // Writes up to `length` bytes, giving up after `timeoutMs`; returns the
    // count the port took, 0 on failure.
    virtual int32_t Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs) = 0;
    // Reads one byte without waiting: 1 with a byte, 0 when none is there,
    // -1 on a read error.
    virtual int32_t ReadByte(uint8_t& byte) = 0;
    // Waits at most `timeoutMs` until the port has input to read; reads
    // nothing. Returns early (HungUp) when the line is gone. Once input is
    // there, a backend that can count the queued bytes waits on while fewer
    // than `bytesWanted` are queued and more are still coming in, at most
    // as long as the missing ones take on the wire.
    virtual PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted)
    {
        (void)timeoutMs;
        (void)bytesWanted;
        return PortReadiness::Unsupported;
    }
    // Takes the oldest note the backend keeps for the line's trace (what a
    // port server confirmed or left out, a connection lost); false when none.
    virtual bool TakeNote(std::string& note)
    {
        (void)note;
        return false;
    }
};

// The backend of the platform the program was built for (posix or win32 file).
std::unique_ptr<PortBackend> MakePlatformPortBackend();

class Clock;
// The backend for `path`: a port on an RFC 2217 server for "rfc2217://...",
// else the platform's own. `clock` times the network backend's waits and
// must outlive it.
std::unique_ptr<PortBackend> MakePortBackend(const std::string& path, Clock& clock);

}  // namespace norvane
