#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/PortBackend.h"

namespace norvane::test {

// In-memory port: bytes queued by the test arrive one per ReadByte; Write
// takes at most `acceptLimit` bytes and records the time-out it was given.
// The test keeps a pointer to it while the USerIO owns it.
class FakePortBackend final : public PortBackend {
public:
    bool openSucceeds = true;
    PortOpenFailure failure = PortOpenFailure::Busy;
    std::deque<uint8_t> incoming;
    std::vector<uint8_t> written;
    int32_t acceptLimit = INT32_MAX;
    uint32_t lastTimeoutMs = 0;
    int readCalls = 0;
    PortReadiness readiness = PortReadiness::Unsupported;  // what every wait reports
    int waitCalls = 0;
    uint32_t lastBytesWanted = 0;
    bool open = false;
    std::string openedPath;
    int32_t openedBaudRate = 0;

    bool Open(const std::string& path, int32_t baudRate) override
    {
        openedPath = path;
        openedBaudRate = baudRate;
        open = openSucceeds;
        return open;
    }
    PortOpenFailure LastOpenFailure() const override { return openSucceeds ? PortOpenFailure::None : failure; }
    bool IsOpen() const override { return open; }
    void Close() override { open = false; }
    int32_t Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs) override
    {
        lastTimeoutMs = timeoutMs;
        const int32_t taken = length < acceptLimit ? length : acceptLimit;
        written.insert(written.end(), bytes, bytes + taken);
        return taken;
    }
    int32_t ReadByte(uint8_t& byte) override
    {
        ++readCalls;
        if (incoming.empty()) {
            return 0;
        }
        byte = incoming.front();
        incoming.pop_front();
        return 1;
    }
    PortReadiness WaitReadable(uint32_t /*timeoutMs*/, uint32_t bytesWanted) override
    {
        ++waitCalls;
        lastBytesWanted = bytesWanted;
        return readiness;
    }
};

}  // namespace norvane::test
