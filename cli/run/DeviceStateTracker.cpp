/*
 * Deduces what an interrupted device holds from the frames written to it and the statuses
 * reported. OnWrite and OnStatus only ever set flags, so a run cannot fall back to a milder state;
 * Current ranks those flags and InterruptionNote words the outcome. Use a fresh tracker for each
 * run, as nothing resets it.
 */
#include "cli/run/DeviceStateTracker.h"

#include <algorithm>
#include <array>

#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

// Erase (05 19 FF FF E4) and FlashWrite (03 10 ED): once either went out the
// old firmware may be gone.
constexpr std::array<uint8_t, 5> kEraseFrame = {0x05, 0x19, 0xFF, 0xFF, 0xE4};
constexpr std::array<uint8_t, 3> kFlashWriteFrame = {0x03, 0x10, 0xED};

template <size_t N>
bool IsFrame(const uint8_t* bytes, int32_t length, const std::array<uint8_t, N>& frame)
{
    // The length is compared first, so the bytes are never read past their end. Only a write that
    // is exactly one frame matches.
    return length == static_cast<int32_t>(N) && std::equal(frame.begin(), frame.end(), bytes);
}

}  // namespace

void DeviceStateTracker::OnWrite(const uint8_t* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) return;
    anyWrite_ = true;
    if (IsFrame(bytes, length, kEraseFrame) || IsFrame(bytes, length, kFlashWriteFrame)) eraseSent_ = true;
}

void DeviceStateTracker::OnStatus(const std::string& text)
{
    if (text == kStatusProgramming) programmingStarted_ = true;
}

DeviceStateTracker::State DeviceStateTracker::Current() const
{
    // The gravest evidence is tested first: an erase also sets anyWrite_, and would be reported as
    // a mere reset if the order were swapped.
    if (eraseSent_) return State::FlashTouched;
    if (anyWrite_) return State::Reset;
    // Programming began but no write was reported: assume the worst.
    if (programmingStarted_) return State::FlashTouched;
    return State::Untouched;
}

std::string DeviceStateTracker::InterruptionNote() const
{
    switch (Current()) {
    case State::Untouched:
        return "Interrupted before any command reached the device: it still holds its old firmware.";
    case State::Reset:
        return "Interrupted before the flash was erased: the device still holds its old firmware, "
               "but it was reset into its boot loader; power it off and on before use.";
    case State::FlashTouched:
        return "Interrupted after the flash erase was started: the device's flash is erased or only "
               "partly written. The device must be programmed again before use.";
    }
    // Reached only by a value outside the enumerators; each named state returns above.
    return {};
}

}  // namespace norvane
