#pragma once

namespace norvane {

// What a device holds after the engine has talked to it, as far as the
// engine's own sending says: the worst that may have happened, never undone
// within a run.
enum class DeviceHolds {
    Untouched,     // nothing was written to it
    Reset,         // commands went out, the flash was not erased
    FlashTouched,  // Erase or a flash block went out: the flash is erased or partly written
};

}  // namespace norvane
