#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/Clock.h"
#include "serial/PortBackend.h"
#include "serial/SerialLine.h"

namespace norvane {

// The byte-level serial line: one port opened exclusively at 115200 8N1, no
// flow control, with an 8192-byte receive ring filled by a pump that runs
// inside Available/Peek/Read at most once per clock tick. Not thread-safe:
// one thread creates it and makes every call.
class USerIO : public SerialLine {
public:
    static constexpr uint32_t kRingSizeBytes = 8192;
    static constexpr int32_t kDefaultBaudRate = 115200;

    // Opens `path` at once. Throws PortOpenError ("Could not open port") when
    // the port does not open; nothing stays open then. A null backend means
    // the platform's own. `clock` must outlive the line. `openCancel`, once
    // set, ends an open that waits on a port server (it then fails).
    explicit USerIO(const std::string& path, Clock& clock = SystemClock(),
                    std::unique_ptr<PortBackend> backend = nullptr,
                    const std::atomic<bool>* openCancel = nullptr);
    ~USerIO() override;

    USerIO(const USerIO&) = delete;
    USerIO& operator=(const USerIO&) = delete;

    // Returns the count the port took: 0 when closed or on failure, less than
    // `length` when the write time-out ran out first. Never throws.
    int32_t Write(const uint8_t* bytes, int32_t length) override;
    uint32_t Available() override;
    // Unchecked: any offset, negative too, is taken modulo the ring size.
    uint8_t Peek(int32_t offset) override;
    int32_t Read(uint8_t* dest, uint32_t length) override;
    // The port's readiness wait (poll on POSIX). When input is there but this
    // tick's pump has run, sleeps to the next tick so the next call reads it.
    // A closed or hung-up port, or one whose reads fail, sleeps the whole
    // time instead of returning at once; one that keeps reporting input the
    // pumps do not find sleeps to the next tick.
    void WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted) override;
    uint32_t BitsPerSecond() const override { return BaudRate > 0 ? static_cast<uint32_t>(BaudRate) : 0; }
    // Closes the port; the ring keeps serving what it holds. Idempotent.
    void Close();

    bool IsOpen() const;
    // True once the system has said the line is gone: a wait found it hung
    // up, or a read failed (an adapter unplugged, a port server gone). Stays
    // true for the rest of the line's life.
    bool LineLost() const override { return lineLost_; }
    // Write time-out for `length` bytes: 150 ms plus the per-byte time at the line rate.
    uint32_t WriteTimeoutMs(int32_t length) const;

    // Read-only view of the ring, for tests and diagnostics.
    const std::string& Path() const { return LinePath; }
    int32_t Baud() const { return BaudRate; }
    uint32_t RingReadIndex() const { return RxReadIndex; }
    uint32_t RingWriteIndex() const { return RxWriteIndex; }

    // Receive trace: when enabled and set, called once per received byte with
    // the line "<unread count> : <hex byte>, ", and once per note of the port
    // backend ("rfc2217: ..."). The text lives only during the call.
    bool TraceEnabled = false;
    std::function<void(const char*)> OnTrace;
    // Called after every Write with the bytes the port actually took (none: not called).
    std::function<void(const uint8_t*, int32_t)> OnWriteTrace;

private:
    bool Open();
    void PumpReceive();
    void TraceByte(uint8_t byte);
    void PassOnNotes();

    static constexpr uint32_t kRingIndexMask = kRingSizeBytes - 1;

    Clock& clock_;
    std::unique_ptr<PortBackend> backend_;
    std::string LinePath;
    int32_t BaudRate = kDefaultBaudRate;
    uint32_t RxWriteIndex = 0;
    uint32_t RxReadIndex = 0;
    uint32_t RxCount = 0;
    std::array<uint8_t, kRingSizeBytes> RxBuffer{};
    // What the pump saw since the last wait reported input: a port that
    // keeps reporting input that is not there must not turn waits into a spin.
    bool readinessReported_ = false;
    uint32_t pumpsSinceReadiness_ = 0;
    uint32_t bytesSinceReadiness_ = 0;
    bool readFailed_ = false;  // the last pump ended on a read error
    bool lineLost_ = false;
    // Any start value serves: a chance match only skips the pump for one tick.
    uint32_t LastPumpTime = 0;
};

}  // namespace norvane
