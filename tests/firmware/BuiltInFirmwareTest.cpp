// The committed packages against the facts they must meet. They are checked as
// they are, never regenerated: their bytes depend on the liblzma version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PackageBuilder.h"
#include "common/Exception.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"
#include "firmware/X86BranchConverter.h"

namespace norvane {
namespace {

struct PackageFacts {
    int entry;
    int32_t major, minor, patch;
    uint32_t packageBytes;
    uint8_t filterFlag;
    uint32_t dictionaryBytes;
    uint32_t unpackedBytes;
    int32_t segments;
    uint32_t segmentBytes;
    uint32_t firstAddress;
    uint32_t lastByteAddress;  // address of the last segment's last byte
    uint32_t largestSegment;
};

constexpr PackageFacts kFacts[] = {
    {0, 6, 1, 1, 40251, 0, 131072, 111021, 90, 110293, 0x80200, 0xBFFFF, 17023},
    {1, 6, 0, 0, 45036, 0, 196608, 132897, 84, 132217, 0x80200, 0xBFFFF, 23197},
    {2, 0, 0, 0, 2532, 1, 6144, 4344, 5, 4296, 0x0500, 0x15F1, 4276},
};

uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class BuiltInPackage : public ::testing::TestWithParam<PackageFacts> {
protected:
    const FW_Entry& Entry() const { return BuiltInFirmware()[GetParam().entry]; }
};

TEST_P(BuiltInPackage, HeaderAndVersionMatch) {
    const PackageFacts& f = GetParam();
    const FW_Entry& e = Entry();
    EXPECT_EQ(e.major, f.major);
    EXPECT_EQ(e.minor, f.minor);
    EXPECT_EQ(e.patch, f.patch);
    ASSERT_EQ(e.size, f.packageBytes);
    EXPECT_EQ(e.data[0], f.filterFlag);
    EXPECT_EQ(e.data[1], 0x5D);  // lc 3, lp 0, pb 2
    EXPECT_EQ(Le32(e.data + 2), f.dictionaryBytes);
    EXPECT_EQ(Le32(e.data + 6), f.unpackedBytes);
    EXPECT_EQ(Le32(e.data + 10), 0u);
}

TEST_P(BuiltInPackage, UnpacksToTheListedImage) {
    const PackageFacts& f = GetParam();
    FirmwareImage image = LoadFirmwarePackage(Entry().data, Entry().size);
    ASSERT_EQ(image.length, f.unpackedBytes);
    const uint8_t* buffer = image.buffer.get();
    ASSERT_FALSE(image.segments.empty());
    // The image ends exactly after the last segment's bytes.
    EXPECT_EQ(image.segments.back()->data + image.segments.back()->size, buffer + image.length);
    const SBF_Wrapper wrapper(std::move(image.segments));

    ASSERT_EQ(wrapper.SegmentCount(), f.segments);
    EXPECT_EQ(wrapper.TotalSize(), f.segmentBytes);
    EXPECT_EQ(8u + 8u * f.segments + f.segmentBytes, f.unpackedBytes);
    EXPECT_EQ(wrapper.SegmentAddress(0), f.firstAddress);

    uint32_t largest = 0;
    for (int32_t i = 0; i < wrapper.SegmentCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(wrapper.SegmentSize(i), 0u);
        largest = std::max(largest, wrapper.SegmentSize(i));
        if (i > 0) {  // ascending and not overlapping
            EXPECT_GE(wrapper.SegmentAddress(i),
                      wrapper.SegmentAddress(i - 1) + wrapper.SegmentSize(i - 1));
        }
    }
    EXPECT_EQ(largest, f.largestSegment);
    const int32_t last = wrapper.SegmentCount() - 1;
    EXPECT_EQ(wrapper.SegmentAddress(last) + wrapper.SegmentSize(last) - 1, f.lastByteAddress);
    EXPECT_EQ(wrapper.SegmentByte(last, wrapper.SegmentSize(last) - 1), buffer[f.unpackedBytes - 1]);
}

TEST_P(BuiltInPackage, LiblzmaFilterChainAgrees) {
    // liblzma's own decoder with the known size (and its x86 filter for the
    // loader) must give the very bytes our decode step and converter give.
    const FW_Entry& e = Entry();
    const test::Bytes package(e.data, e.data + e.size);
    const test::Bytes reference = test::ReferenceDecode(package, GetParam().filterFlag == 1);
    const FirmwareImage image = LoadFirmwarePackage(e.data, e.size);
    ASSERT_EQ(reference.size(), image.length);
    EXPECT_EQ(0, std::memcmp(reference.data(), image.buffer.get(), image.length));
}

TEST_P(BuiltInPackage, LzmaDataEndAtTheLastByte) {
    // liblzma's strict decoder with the known size and no end marker allowed
    // reads the package to its very last byte.
    const FW_Entry& e = Entry();
    size_t consumed = 0;
    test::ReferenceDecode(test::Bytes(e.data, e.data + e.size), GetParam().filterFlag == 1, &consumed);
    EXPECT_EQ(consumed, e.size);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BuiltInPackage, ::testing::ValuesIn(kFacts),
                         [](const auto& info) {
                             return std::string(info.param.entry == 0   ? "ZKS310"
                                                : info.param.entry == 1 ? "ZKM420"
                                                                        : "Loader");
                         });

TEST(BuiltInFlashImage, BeginsAndEndsWithTheListedSegments) {
    for (int entry : {kDeviceIndexZKS310, kDeviceIndexZKM420}) {
        SCOPED_TRACE(entry);
        FirmwareImage image = LoadFirmwarePackage(BuiltInFirmware()[entry].data,
                                                  BuiltInFirmware()[entry].size);
        const SBF_Wrapper wrapper(std::move(image.segments));
        const int32_t last = wrapper.SegmentCount() - 1;
        EXPECT_EQ(wrapper.SegmentAddress(0), 0x80200u);
        EXPECT_EQ(wrapper.SegmentSize(0), 5u);
        EXPECT_EQ(wrapper.SegmentAddress(last), 0xBFFE0u);
        EXPECT_EQ(wrapper.SegmentSize(last), 32u);
    }
}

TEST(BuiltInLoader, HasTheFiveListedSegments) {
    const FW_Entry& e = BuiltInFirmware()[kLoaderEntryIndex];
    FirmwareImage image = LoadFirmwarePackage(e.data, e.size);
    const SBF_Wrapper wrapper(std::move(image.segments));
    const struct {
        uint32_t size, address;
    } expected[] = {{5, 0x0500}, {4276, 0x0510}, {11, 0x15D0}, {2, 0x15E0}, {2, 0x15F0}};
    ASSERT_EQ(wrapper.SegmentCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wrapper.SegmentSize(i), expected[i].size);
        EXPECT_EQ(wrapper.SegmentAddress(i), expected[i].address);
        EXPECT_LT(wrapper.SegmentAddress(i) + wrapper.SegmentSize(i), 0x10000u);
    }
}

TEST(BuiltInLoader, X86ConverterChangesBytesToTheLastOnes) {
    const FW_Entry& e = BuiltInFirmware()[kLoaderEntryIndex];
    const test::Bytes package(e.data, e.data + e.size);
    test::Bytes lzmaOnly = test::ReferenceDecode(package, false);
    const FirmwareImage image = LoadFirmwarePackage(e.data, e.size);
    ASSERT_EQ(lzmaOnly.size(), image.length);

    const size_t n = image.length;
    // The stand-in loader is made dense in calls and jumps up to its end; real
    // firmware need not be, so only the converter's agreement holds for it.
    if (BuiltInFirmwareIsStandIn()) {
        size_t changed = 0;
        size_t branches = 0;
        for (size_t i = 0; i < image.length; ++i) {
            changed += lzmaOnly[i] != image.buffer[i];
            branches += (image.buffer[i] & 0xFE) == 0xE8;
        }
        EXPECT_GT(changed, 200u);
        EXPECT_GT(branches, 400u);
        // A call whose operand spans the image's last four bytes is converted...
        EXPECT_EQ(image.buffer[n - 5], 0xE8);
        EXPECT_FALSE(std::equal(&image.buffer[n - 4], &image.buffer[n], &lzmaOnly[n - 4]));
        // ...while E8/E9 bytes inside those four are never taken as opcodes.
        EXPECT_TRUE(std::any_of(&image.buffer[n - 4], &image.buffer[n],
                                [](uint8_t b) { return (b & 0xFE) == 0xE8; }));
    }
    X86BranchDecode(lzmaOnly.data(), lzmaOnly.size());
    EXPECT_EQ(0, std::memcmp(lzmaOnly.data(), image.buffer.get(), n));
}

TEST(BuiltInCatalogue, StandInFlagSaysWhetherTheBuiltInBytesAreTheCommittedPackages) {
    // Decided from the bytes in this program, not from how the build was set up.
    const char* names[] = {"zks310-6.1.1.lz86", "zkm420-6.0.0.lz86", "ram-loader.lz86"};
    const int entries[] = {kDeviceIndexZKS310, kDeviceIndexZKM420, kLoaderEntryIndex};
    bool allCommitted = true;
    for (size_t i = 0; i < std::size(names); ++i) {
        std::ifstream file(std::string(NORVANE_COMMITTED_PACKAGES_DIR) + "/" + names[i],
                           std::ios::binary);
        ASSERT_TRUE(file) << names[i];
        const std::vector<char> committed((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
        const FW_Entry& entry = BuiltInFirmware()[static_cast<size_t>(entries[i])];
        allCommitted = allCommitted && committed.size() == entry.size &&
                       std::memcmp(committed.data(), entry.data, entry.size) == 0;
    }
    EXPECT_EQ(BuiltInFirmwareIsStandIn(), allCommitted);
}

TEST(BuiltInCatalogue, PackagesUnpackAgainAndAgain) {
    // The constant package bytes are only read: a second unpack gives the same image.
    const FW_Entry& e = BuiltInFirmware()[kDeviceIndexZKS310];
    const FirmwareImage a = LoadFirmwarePackage(e.data, e.size);
    const FirmwareImage b = LoadFirmwarePackage(e.data, e.size);
    ASSERT_EQ(a.length, b.length);
    EXPECT_EQ(0, std::memcmp(a.buffer.get(), b.buffer.get(), a.length));
    EXPECT_NE(a.buffer.get(), b.buffer.get());
}

}  // namespace
}  // namespace norvane
