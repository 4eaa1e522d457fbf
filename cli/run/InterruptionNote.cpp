#include "cli/run/InterruptionNote.h"

namespace norvane {

std::string InterruptionNote(DeviceHolds holds)
{
    switch (holds) {
    case DeviceHolds::Untouched:
        return "Interrupted before any command reached the device: it still holds its old firmware.";
    case DeviceHolds::Reset:
        return "Interrupted before the flash was erased: the device still holds its old firmware, "
               "but it was reset into its boot loader; power it off and on before use.";
    case DeviceHolds::FlashTouched:
        return "Interrupted after the flash erase was started: the device's flash is erased or only "
               "partly written. The device must be programmed again before use.";
    }
    return {};
}

}  // namespace norvane
