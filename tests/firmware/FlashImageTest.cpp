#include <gtest/gtest.h>

#include "firmware/FlashImage.h"
#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"

namespace norvane {
namespace {

TEST(FlashImageTest, BuiltInImagesFillTheFlashWindowWithErasedGaps)
{
    for (int index : {kDeviceIndexZKS310, kDeviceIndexZKM420}) {
        const FW_Entry& entry = BuiltInFirmware()[static_cast<size_t>(index)];
        const std::vector<uint8_t> flash = BuildFlashImage(entry);
        ASSERT_EQ(flash.size(), kFlashSizeBytes);

        FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
        const SBF_Wrapper segments(std::move(image.segments));
        // Below the first segment (0x80200) nothing is written.
        const uint32_t first = segments.SegmentAddress(0) - kFlashBaseAddress;
        for (uint32_t i = 0; i < first; ++i) ASSERT_EQ(flash[i], kErasedFlashByte) << i;
        // The last segment ends at the last flash byte.
        const int32_t last = segments.SegmentCount() - 1;
        const uint32_t lastStart = segments.SegmentAddress(last) - kFlashBaseAddress;
        ASSERT_EQ(lastStart + segments.SegmentSize(last), kFlashSizeBytes);
        for (uint32_t i = 0; i < segments.SegmentSize(last); ++i) {
            ASSERT_EQ(flash[lastStart + i], segments.SegmentByte(last, i));
        }
    }
}

TEST(FlashImageTest, BrokenPackageRaisesTheLoadersMessage)
{
    const uint8_t garbage[] = {0x00, 0x5D, 0x00, 0x00, 0x02};
    const FW_Entry entry{1, 0, 0, garbage, sizeof garbage};
    EXPECT_THROW(BuildFlashImage(entry), Exception);
}

}  // namespace
}  // namespace norvane
