#include "firmware/FlashImage.h"

#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"

namespace norvane {

std::vector<uint8_t> BuildFlashImage(const FW_Entry& entry)
{
    FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
    const SBF_Wrapper segments(std::move(image.segments));

    std::vector<uint8_t> flash(kFlashSizeBytes, kErasedFlashByte);
    for (int32_t index = 0; index < segments.SegmentCount(); ++index) {
        const uint64_t address = segments.SegmentAddress(index);
        const uint64_t size = segments.SegmentSize(index);
        if (address < kFlashBaseAddress || address + size > uint64_t{kFlashBaseAddress} + kFlashSizeBytes) {
            throw Exception("Segment outside flash");
        }
        const uint64_t start = address - kFlashBaseAddress;
        for (uint32_t offset = 0; offset < size; ++offset) {
            flash[start + offset] = segments.SegmentByte(index, offset);
        }
    }
    return flash;
}

}  // namespace norvane
