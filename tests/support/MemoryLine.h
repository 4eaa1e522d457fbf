#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/ManualClock.h"
#include "serial/SerialLine.h"

namespace norvane::test {

// An in-memory serial line over a ManualClock, for fast engine tests.
//
// Time: every Available/Peek/Read first advances the clock by the pump step
// (1 ms unless SetPumpStepMs says otherwise) and then delivers every scripted
// byte whose time has come, so a busy-polling reader moves time on its own and
// a reply time limit is reached after a countable number of polls.
//
// Receiving: ScheduleBytes puts bytes on the line at a clock time; they join
// the unread bytes (oldest first) at the first pump at or after that time.
//
// Device: with a device behaviour set (AcceptEverything, SetDevice), every
// complete command the line receives is handed to it: a command frame (length
// byte first), or a FlashWrite frame (code 0x10) together with the flash data
// block that follows it. Its reply is scheduled `delayMs` after the write that
// completed the command.
//
// Faults: ShortWriteAfter(n) lets Write take only the first n bytes of the
// whole run, later writes take nothing; FailWrite(k) makes the k-th Write
// call (counted from 0) take nothing; Unplug() closes the line like a removed
// cable: writes and reads give 0, no more bytes arrive.
//
// Waiting: off by default, so the line cannot wait and the engine polls it.
// With EnableWait, WaitForInput moves the clock on to the first scheduled
// byte's time or to the end of the wait, whichever comes first (nothing is
// delivered there: the next pump does that), and records the wait.
//
// Records: every Write call with its clock time and the bytes it took, and
// every command the device part saw.
//
// Not thread-safe; use it from the thread that drives the engine.
class MemoryLine final : public SerialLine {
public:
    struct WriteRecord {
        uint32_t timeMs = 0;
        std::vector<uint8_t> bytes;  // what the caller asked to write
        int32_t written = 0;         // what the line took
    };

    // One complete command as a device sees it.
    struct DeviceCommand {
        uint32_t index = 0;          // 0 for the first command of the line's life
        uint8_t code = 0;            // the frame's command code (byte 1)
        std::vector<uint8_t> frame;  // the command frame
        std::vector<uint8_t> block;  // FlashWrite only: the data block after it
        uint32_t timeMs = 0;         // clock time of the write that completed it
    };

    struct DeviceReply {
        std::vector<uint8_t> bytes;  // put on the line as they are; empty: stay silent
        uint32_t delayMs = 0;        // after the command's completing write
    };

    // nullopt: no reply at all (silence).
    using Device = std::function<std::optional<DeviceReply>(const DeviceCommand&)>;

    static const std::vector<uint8_t> kAccepted;  // 03 0C F1
    static const std::vector<uint8_t> kRefused;   // 03 0B F2

    explicit MemoryLine(ManualClock& clock);

    // --- script and device behaviour ---
    void ScheduleBytes(uint32_t atMs, std::vector<uint8_t> bytes);
    void SetDevice(Device device);
    // A device that answers 03 0C F1 to every command after `replyDelayMs`.
    void AcceptEverything(uint32_t replyDelayMs = 0);
    // Like AcceptEverything, but the command with this index gets 03 0B F2.
    void RefuseCommand(uint32_t commandIndex, uint32_t replyDelayMs = 0);
    void SetPumpStepMs(uint32_t stepMs) { pumpStepMs_ = stepMs; }
    // The rate the line says it is set to (0 by default: unknown). It paces
    // nothing: the device part's reply delays say when answers come.
    void SetBitsPerSecond(uint32_t bitsPerSecond) { bitsPerSecond_ = bitsPerSecond; }
    uint32_t BitsPerSecond() const override { return bitsPerSecond_; }
    void EnableWait() { waitEnabled_ = true; }
    // Called at the start of every wait with the clock time (with or without
    // EnableWait), for instance to raise a cancel flag mid-wait.
    std::function<void(uint32_t nowMs)> OnWait;
    // Called by every pump after the clock step, before delivery, for
    // instance to have bytes arrive at an exact pump.
    std::function<void(uint32_t nowMs)> OnPump;

    // --- faults ---
    void ShortWriteAfter(uint64_t totalBytes) { writeBudget_ = totalBytes; }
    void FailWrite(uint32_t writeCallIndex) { failWriteIndex_ = writeCallIndex; }
    void Unplug() { unplugged_ = true; }

    // --- records ---
    const std::vector<WriteRecord>& Writes() const { return writes_; }
    // Every byte the line took, in order.
    std::vector<uint8_t> WrittenBytes() const;
    const std::vector<DeviceCommand>& Commands() const { return commands_; }
    uint32_t UnreadCount() const { return static_cast<uint32_t>(unread_.size()); }
    uint64_t PumpCount() const { return pumps_; }
    struct WaitRecord {
        uint32_t startMs = 0;
        uint32_t timeoutMs = 0;  // what the caller allowed
        uint32_t waitedMs = 0;   // how far the clock moved
        uint32_t bytesWanted = 0;  // what the caller said it could use
    };
    const std::vector<WaitRecord>& Waits() const { return waits_; }

    // --- SerialLine ---
    int32_t Write(const uint8_t* bytes, int32_t length) override;
    uint32_t Available() override;
    // Out of range (negative, or at/after the unread count) gives 0.
    uint8_t Peek(int32_t offset) override;
    int32_t Read(uint8_t* dest, uint32_t length) override;
    void WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted) override;

private:
    uint32_t bitsPerSecond_ = 0;
    struct Scheduled {
        uint32_t atMs;
        std::vector<uint8_t> bytes;
    };

    void Pump();
    void FeedDevice(const uint8_t* bytes, int32_t count);
    void CompleteCommand();

    ManualClock& clock_;
    uint32_t pumpStepMs_ = 1;
    uint64_t pumps_ = 0;
    std::deque<uint8_t> unread_;
    std::vector<Scheduled> scheduled_;
    std::vector<WriteRecord> writes_;
    std::optional<uint64_t> writeBudget_;
    std::optional<uint32_t> failWriteIndex_;
    bool unplugged_ = false;
    bool waitEnabled_ = false;
    std::vector<WaitRecord> waits_;

    Device device_;
    std::vector<uint8_t> incoming_;  // bytes of the command being received
    std::vector<DeviceCommand> commands_;
};

}  // namespace norvane::test
