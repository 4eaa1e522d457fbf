/*
 * Picks the user's text for an interrupted device by searching a small fixed table.
 */
#include "cli/run/InterruptionNote.h"

namespace norvane {

namespace {

struct HoldsNote {
    DeviceHolds holds;
    const char* note;
};

// The FlashTouched row must stay at index 2, because the fallback in InterruptionNote takes it by
// number. A row put in before it would give an unlisted state a milder text.
constexpr HoldsNote kNotes[] = {
    {DeviceHolds::Untouched,
     "Interrupted before any command reached the device: it still holds its old firmware."},
    {DeviceHolds::Reset,
     "Interrupted before the flash was erased: the device still holds its old firmware, "
     "but it was reset into its boot loader; power it off and on before use."},
    {DeviceHolds::FlashTouched,
     "Interrupted after the flash erase was started: the device's flash is erased or only "
     "partly written. The device must be programmed again before use."},
};

}  // namespace

std::string InterruptionNote(DeviceHolds holds)
{
    for (const HoldsNote& entry : kNotes) {
        if (entry.holds == holds) return entry.note;
    }
    // Not known to be untouched: the worst is said.
    return kNotes[2].note;
}

}  // namespace norvane
