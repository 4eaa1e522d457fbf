/*
 * Supports tests that program a simulated device. It unpacks built-in firmware, works out what
 * flash should hold afterwards, checks a loader in RAM and builds fault selectors. Unpacked images
 * live in static storage, so references to them stay valid from test to test.
 */
#include "tests/protocol/SimulatedDevice.h"

#include <array>
#include <mutex>

#include "devsim/SimConfig.h"

namespace norvane::test {

const LoadedImage& BuiltInImage(int entryIndex)
{
    static std::array<LoadedImage, kFirmwareEntryCount> images;
    static std::array<std::once_flag, kFirmwareEntryCount> once;
    // Each entry has its own flag, so only the requested package is unpacked. If loading throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once.at(static_cast<size_t>(entryIndex)), [entryIndex] {
        const FW_Entry& entry = BuiltInFirmware().at(static_cast<size_t>(entryIndex));
        LoadedImage& loaded = images[static_cast<size_t>(entryIndex)];
        loaded.image = LoadFirmwarePackage(entry.data, entry.size);
        // The segments move into the wrapper, so read them there and not through loaded.image.
        loaded.wrapper = std::make_unique<SBF_Wrapper>(std::move(loaded.image.segments));
    });
    return images[static_cast<size_t>(entryIndex)];
}

std::vector<uint8_t> ExpectedFlash(const SBF_Wrapper& image)
{
    std::vector<uint8_t> flash(kSimFlashSizeBytes, 0xFF);
    for (int32_t s = 0; s < image.SegmentCount(); ++s) {
        const uint32_t base = image.SegmentAddress(s) - kSimFlashBaseAddress;
        for (uint32_t j = 0; j < image.SegmentSize(s); ++j) {
            flash.at(base + j) = image.SegmentByte(s, j);
        }
    }
    return flash;
}

bool RamHoldsLoader(const std::vector<uint8_t>& ram, const SBF_Wrapper& loader)
{
    for (int32_t s = 0; s < loader.SegmentCount(); ++s) {
        const uint32_t base = loader.SegmentAddress(s);
        for (uint32_t j = 0; j < loader.SegmentSize(s); ++j) {
            // The bounds check must come first: a RAM too short for the loader then gives false
            // instead of a read past its end.
            if (base + j >= ram.size() || ram[base + j] != loader.SegmentByte(s, j)) {
                return false;
            }
        }
    }
    return true;
}

CommandSelector Select(CommandKind kind, uint32_t nth)
{
    CommandSelector selector;
    selector.anyKind = false;
    selector.kind = kind;
    selector.nth = nth;
    return selector;
}

}  // namespace norvane::test
