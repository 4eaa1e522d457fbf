#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// Follows what has been written to the device so that an interrupted run can
// say what the device now holds. Fed from the job's send trace (every write)
// and its statuses.
class DeviceStateTracker {
public:
    enum class State {
        Untouched,     // nothing was written to the device
        Reset,         // commands were sent, the flash was not erased
        FlashTouched,  // Erase was sent: the flash is erased or partly written
    };

    void OnWrite(const uint8_t* bytes, int32_t length);
    // "Programming ..." means the port is open and the engine is about to send.
    void OnStatus(const std::string& text);

    State Current() const;
    // One or two sentences for the user about the device after an interruption.
    std::string InterruptionNote() const;

private:
    bool programmingStarted_ = false;
    bool anyWrite_ = false;
    bool eraseSent_ = false;
};

}  // namespace norvane
