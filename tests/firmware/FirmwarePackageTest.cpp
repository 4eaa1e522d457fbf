// LoadFirmwarePackage on packages built here from small images with liblzma's
// encoder, then damaged in one place each.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "PackageBuilder.h"
#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"

namespace norvane {
namespace {

using test::Bytes;
using test::MakeImage;
using test::MakePackage;
using test::PackageOptions;
using test::PutLe32;

// The header holds the filter flag at 0, the property byte at 1, the dictionary size at 2 to 5 and
// the unpacked size at 6 to 13, so the LZMA data start at index 14.
constexpr size_t kHeaderBytes = 14;

// Turns a load into a string that can be compared with the expected message. A load that succeeds
// gives "no error", so a case that should have failed shows up as a readable mismatch. Exceptions
// of other types are not caught here and fail the test on their own.
std::string LoadError(const Bytes& package) {
    try {
        LoadFirmwarePackage(package.data(), static_cast<uint32_t>(package.size()));
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

// An image of 80 bytes: 8 for magic and count, three table entries of 8, then 5 + 40 + 3 segment
// bytes. The cases below patch it by offset: the count is at 4 and the segment sizes are at 8, 16
// and 24, so a change to this layout moves those offsets too.
Bytes ValidImage() { return MakeImage({{5, 0x100}, {40, 0x200}, {3, 0x300}}); }

Bytes PackageOfImage(Bytes image) { return MakePackage(image); }

// Writes any unpacked size into an otherwise valid header and leaves exactly `lzmaBytes` bytes
// behind it. The resize cuts the real LZMA data, or pads with zeros if they are shorter than that.
Bytes WithHeaderSize(uint64_t unpackedBytes, size_t lzmaBytes) {
    Bytes package = MakePackage(ValidImage());
    // The size field is 64 bits wide with its low byte first, so 1 << 32 sets only package[10] to
    // 1.
    for (int i = 0; i < 8; ++i) package[6 + i] = static_cast<uint8_t>(unpackedBytes >> (8 * i));
    package.resize(kHeaderBytes + lzmaBytes);
    return package;
}

struct MalformedCase {
    const char* name;
    // Called inside the test, so a package is built only when its case runs and not while the
    // table is initialised.
    std::function<Bytes()> make;
    const char* message;
};

// The rows follow the load from the outside in: header length, decoding, magic, count, then the
// table against the image. Damage to the image is done before packing, so the LZMA data stay valid
// and the later checks are reached. In HugeCount the table end, 8 + 8 * 0xFFFFFFFF, would wrap to
// 0 in 32 bits and seem to fit, so the expected error also demands wider arithmetic or a check by
// division.
const MalformedCase kMalformed[] = {
    {"Package13Bytes", [] { Bytes p = MakePackage(ValidImage()); p.resize(13); return p; },
     "Size check failed"},
    {"EmptyPackage", [] { return Bytes(); }, "Size check failed"},
    {"HeaderOnly14Bytes", [] { return WithHeaderSize(64, 0); }, "Decompression failed"},
    {"FourLzmaBytes", [] { return WithHeaderSize(64, 4); }, "Decompression failed"},
    {"FilterFlag2", [] { Bytes p = MakePackage(ValidImage()); p[0] = 2; return p; },
     "Decompression failed"},
    {"FilterFlagFF", [] { Bytes p = MakePackage(ValidImage()); p[0] = 0xFF; return p; },
     "Decompression failed"},
    {"PropertyByte225", [] { Bytes p = MakePackage(ValidImage()); p[1] = 225; return p; },
     "Decompression failed"},
    {"TruncatedLzmaData", [] { Bytes p = MakePackage(ValidImage()); p.resize(p.size() - 6); return p; },
     "Decompression failed"},
    {"HeaderSizeBeyondStream",
     [] {
         Bytes image = ValidImage();
         PackageOptions o;
         o.overrideUnpackedSize = true;
         // The header asks for 81 bytes while the data hold 80 and have no end marker, so the
         // decoder runs out of input one byte short.
         o.unpackedSize = image.size() + 1;
         return MakePackage(image, o);
     },
     "Decompression failed"},
    {"CorruptFirstLzmaByte", [] { Bytes p = MakePackage(ValidImage()); p[kHeaderBytes] = 0x80; return p; },
     "Decompression failed"},
    {"UnpackedSizeBeyond32Bits", [] { return WithHeaderSize(uint64_t{1} << 32, 32); },
     "Out of memory (1)"},
    {"BadMagicByte0", [] { Bytes i = ValidImage(); i[0] = 's'; return PackageOfImage(i); },
     "Invalid firmware block"},
    {"BadMagicByte1", [] { Bytes i = ValidImage(); i[1] = 'b'; return PackageOfImage(i); },
     "Invalid firmware block"},
    {"BadMagicByte2", [] { Bytes i = ValidImage(); i[2] = 'G'; return PackageOfImage(i); },
     "Invalid firmware block"},
    {"BadMagicByte3", [] { Bytes i = ValidImage(); i[3] = '1'; return PackageOfImage(i); },
     "Invalid firmware block"},
    {"ImageOf3Bytes", [] { return PackageOfImage(Bytes{'S', 'B', 'F'}); }, "Invalid firmware block"},
    {"EmptyImage", [] { return PackageOfImage(Bytes{}); }, "Invalid firmware block"},
    {"MagicWithoutCount", [] { return PackageOfImage(Bytes{'S', 'B', 'F', '0', 1, 0}); },
     "Invalid firmware block"},
    {"CountZero", [] { Bytes i = ValidImage(); PutLe32(i, 4, 0); return PackageOfImage(i); },
     "Invalid number of segments"},
    {"CountZeroNothingAfter", [] { return PackageOfImage(Bytes{'S', 'B', 'F', '0', 0, 0, 0, 0}); },
     "Invalid number of segments"},
    {"TablePastImage",
     [] { return PackageOfImage(Bytes{'S', 'B', 'F', '0', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}); },
     "Corrupted FW data"},
    {"HugeCount", [] { Bytes i = ValidImage(); PutLe32(i, 4, 0xFFFFFFFF); return PackageOfImage(i); },
     "Corrupted FW data"},
    {"FirstSegmentOneByteTooLong",
     [] { Bytes i = ValidImage(); PutLe32(i, 8, 5 + 1 + 40 + 3); return PackageOfImage(i); },
     "Corrupted FW data"},
    {"MiddleSegmentOneByteTooLong",
     [] { Bytes i = ValidImage(); PutLe32(i, 16, 41); return PackageOfImage(i); },
     "Corrupted FW data"},
    {"LastSegmentOneByteTooLong",
     [] { Bytes i = ValidImage(); PutLe32(i, 24, 4); return PackageOfImage(i); },
     "Corrupted FW data"},
    {"SegmentSizesWrapAround",
     [] {
         // The segment data start at 8 + 16 = 24. With a size of 0xFFFFFFFF the first segment's
         // end, 24 + 0xFFFFFFFF, wraps to 23 in 32 bits, which is inside the 34-byte image.
         Bytes i = MakeImage({{4, 0}, {2, 0}}, 4);
         PutLe32(i, 8, 0xFFFFFFFF);
         return PackageOfImage(i);
     },
     "Corrupted FW data"},
    {"SecondSegmentWrapsTheTotal",
     [] {
         // 4 + 0xFFFFFFFD wraps to 1 in 32 bits and would seem to fit.
         Bytes i = MakeImage({{4, 0}, {2, 0}});
         PutLe32(i, 16, 0xFFFFFFFD);
         return PackageOfImage(i);
     },
     "Corrupted FW data"},
};

class MalformedPackage : public ::testing::TestWithParam<MalformedCase> {};

// The comparison is on the exact text, so rewording a loader message means changing its rows here
// as well.
TEST_P(MalformedPackage, FailsWithItsMessage) {
    EXPECT_EQ(LoadError(GetParam().make()), GetParam().message);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(LoadFirmwarePackage, MalformedPackage, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// For packages that should load. An exception is left to escape, and GoogleTest then reports the
// test as failed.
FirmwareImage Load(const Bytes& package) {
    return LoadFirmwarePackage(package.data(), static_cast<uint32_t>(package.size()));
}

TEST(LoadFirmwarePackage, SegmentsPointIntoTheImageBuffer) {
    const Bytes image = MakeImage({{5, 0x0500}, {40, 0x9000}, {3, 0x0100}});
    const FirmwareImage result = Load(MakePackage(image));
    ASSERT_EQ(result.length, image.size());
    ASSERT_EQ(result.segments.size(), 3u);
    const uint8_t* base = result.buffer.get();
    // The data begin after 8 bytes of magic and count and 24 bytes of table, at offset 32. The
    // next two segments follow without gaps at 37 and 77.
    EXPECT_EQ(result.segments[0]->data, base + 8 + 24);
    EXPECT_EQ(result.segments[1]->data, base + 8 + 24 + 5);
    EXPECT_EQ(result.segments[2]->data, base + 8 + 24 + 45);
    // Addresses are taken as they stand, in any order.
    EXPECT_EQ(result.segments[1]->address, 0x9000u);
    EXPECT_EQ(result.segments[2]->address, 0x0100u);
    EXPECT_EQ(0, memcmp(base, image.data(), image.size()));
}

TEST(LoadFirmwarePackage, PackageBytesBeyondTheNeededOnesAreIgnored) {
    const Bytes image = ValidImage();
    // The header size is already met when the LZMA data end, so the 100 bytes appended after them
    // must neither be decoded nor cause an error.
    Bytes package = MakePackage(image);
    package.insert(package.end(), 100, 0xA5);
    const FirmwareImage result = Load(package);
    EXPECT_EQ(result.length, image.size());
    EXPECT_EQ(result.segments.size(), 3u);
}

TEST(LoadFirmwarePackage, StreamLongerThanTheHeaderSayStopsAtTheHeaderSize) {
    // The trailing bytes are cut off; the segments still fit.
    const Bytes image = MakeImage({{5, 0}, {40, 0x100}}, 20);
    PackageOptions o;
    o.overrideUnpackedSize = true;
    // The image has 8 + 16 + 45 + 20 = 89 bytes and the header says 69, which is exactly where the
    // second segment ends.
    o.unpackedSize = image.size() - 20;
    const FirmwareImage result = Load(MakePackage(image, o));
    EXPECT_EQ(result.length, image.size() - 20);
    EXPECT_EQ(result.segments.size(), 2u);
}

TEST(LoadFirmwarePackage, EndMarkerBeforeFullSucceedsWithFewerBytes) {
    const Bytes image = ValidImage();
    PackageOptions o;
    o.endMarker = true;
    o.overrideUnpackedSize = true;
    // The header promises 580 bytes but the marker ends the data after 80. The length must
    // therefore come from what was decoded, not from the header.
    o.unpackedSize = image.size() + 500;
    const FirmwareImage result = Load(MakePackage(image, o));
    EXPECT_EQ(result.length, image.size());
    ASSERT_EQ(result.segments.size(), 3u);
    // The last segment is 3 bytes long and must end exactly where the decoded bytes end.
    EXPECT_EQ(result.segments[2]->data + 3, result.buffer.get() + image.size());
}

TEST(LoadFirmwarePackage, EndMarkerBeforeFullParsesOnlyWhatWasProduced) {
    // The table promises more than the decoder produced before the end marker.
    Bytes image = ValidImage();
    // The third size grows from 3 to 13, so the table needs 90 bytes. The header below also says
    // 90, while only 80 are decoded: a check against the header's size would let the segment reach
    // 10 bytes past the decoded data.
    PutLe32(image, 24, 3 + 10);
    PackageOptions o;
    o.endMarker = true;
    o.overrideUnpackedSize = true;
    o.unpackedSize = image.size() + 10;
    EXPECT_EQ(LoadError(MakePackage(image, o)), "Corrupted FW data");
}

TEST(LoadFirmwarePackage, SegmentsFillingTheImageExactlyAreAccepted) {
    const Bytes image = MakeImage({{1, 0}, {1000, 0x10}, {7, 0x2000}});
    const FirmwareImage result = Load(MakePackage(image));
    uint64_t total = 0;
    for (const auto& s : result.segments) total += s->size;
    // 8 + 24 + 1008 = 1040 bytes with none left over, the largest total that the table check may
    // accept. The MalformedPackage cases go one byte further.
    EXPECT_EQ(8 + 8 * 3 + total, result.length);
}

TEST(LoadFirmwarePackage, ZeroSizeSegmentPointsAtTheNextSegmentsBytes) {
    const Bytes image = MakeImage({{4, 0x10}, {0, 0x20}, {6, 0x30}});
    FirmwareImage result = Load(MakePackage(image));
    ASSERT_EQ(result.segments.size(), 3u);
    EXPECT_EQ(result.segments[1]->size, 0u);
    // An empty segment does not advance the data position, so both segments start at offset 8 + 24
    // + 4 = 36.
    EXPECT_EQ(result.segments[1]->data, result.segments[2]->data);
    // Only the segment list moves into the wrapper. The bytes it points at still belong to
    // result.buffer, so `result` has to outlive the wrapper.
    const SBF_Wrapper wrapper(std::move(result.segments));
    EXPECT_EQ(wrapper.SegmentSize(1), 0u);
    EXPECT_THROW(wrapper.SegmentByte(1, 0), Exception);
}

TEST(LoadFirmwarePackage, BytesAfterTheLastSegmentBelongToNoSegment) {
    const Bytes image = MakeImage({{4, 0x10}, {6, 0x30}}, 9);
    FirmwareImage result = Load(MakePackage(image));
    // The 9 trailing bytes count towards the image length, 8 + 16 + 10 + 9 = 43, but not towards
    // the wrapper's total of 10.
    EXPECT_EQ(result.length, image.size());
    const SBF_Wrapper wrapper(std::move(result.segments));
    EXPECT_EQ(wrapper.SegmentCount(), 2);
    EXPECT_EQ(wrapper.TotalSize(), 10u);
}

TEST(LoadFirmwarePackage, X86FilterPackageRoundTrips) {
    // Calls and jumps all the way to the end, so the converter's tail matters.
    Bytes image = MakeImage({{3, 0}, {200, 0x100}});
    // Starts at the second segment's first byte, 27, and steps by 5, the length of a call or jump
    // with its 4-byte operand. The step is odd, so E8 and E9 alternate. The last opcode is at 222
    // and its operand ends at 226, the final byte of the image.
    for (size_t i = 8 + 16 + 3; i < image.size(); i += 5) {
        image[i] = (i & 1) ? 0xE8 : 0xE9;
        // This is the operand's top byte. The x86 filter converts only operands whose top byte is
        // 00 or FF, so without it most of these branches would stay unchanged.
        if (i + 4 < image.size()) image[i + 4] = 0x00;
    }
    PackageOptions o;
    o.x86Filter = true;
    const Bytes package = MakePackage(image, o);
    const FirmwareImage result = Load(package);
    ASSERT_EQ(result.length, image.size());
    EXPECT_EQ(0, memcmp(result.buffer.get(), image.data(), image.size()));
    // Without the flag the stored (converted) bytes come back instead.
    Bytes unflagged = package;
    // Only the filter flag changes and the LZMA data stay the same, so the difference below can
    // come from the converter alone. Magic and table hold no E8 or E9 and lie before the first
    // branch, which is why the unflagged package still loads.
    unflagged[0] = 0;
    const FirmwareImage raw = Load(unflagged);
    EXPECT_NE(0, memcmp(raw.buffer.get(), image.data(), image.size()));
}

}  // namespace
}  // namespace norvane
