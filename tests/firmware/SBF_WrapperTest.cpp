/*
 * Checks how SBF_Wrapper answers queries about a list of segments, including null and zero-size
 * slots and indexes outside the list. The fixture builds one four-slot wrapper over a small byte
 * array, and both the plain tests and the table of bounds cases query it. The bounds tests turn
 * each exception into its text, then query the same wrapper again to show that a failed call left
 * it usable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Exception.h"
#include "firmware/SBF_Wrapper.h"

namespace norvane {
namespace {

// Slots: a 3-byte segment, an empty (null) slot, a 0-byte segment, a 2-byte one.
class SBF_WrapperTest : public ::testing::Test {
protected:
    // The segments hold pointers into `bytes` and copy nothing, so the array must live as long as
    // the list. The zero-size slot and the last one both start at bytes + 3, as neighbours do in a
    // real image when one of them is empty.
    static SegmentList MakeList(const uint8_t* bytes) {
        SegmentList list;
        list.push_back(std::make_unique<SBF_Segment>(SBF_Segment{3, 0x1000, bytes}));
        list.push_back(nullptr);
        list.push_back(std::make_unique<SBF_Segment>(SBF_Segment{0, 0x2000, bytes + 3}));
        list.push_back(std::make_unique<SBF_Segment>(SBF_Segment{2, 0x3000, bytes + 3}));
        return list;
    }

    // Returns "no error" when nothing is thrown, so a missing exception fails the comparison
    // instead of passing unnoticed.
    static std::string Error(const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.what();
        }
        return "no error";
    }

    // Has to stay above wrapper_: members are initialised in this order and destroyed in reverse,
    // so the bytes exist for as long as the wrapper points at them.
    const uint8_t bytes_[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    const SBF_Wrapper wrapper_{MakeList(bytes_)};
};

TEST_F(SBF_WrapperTest, ReportsCountSizesAddressesAndTotal) {
    EXPECT_EQ(wrapper_.SegmentCount(), 4);
    EXPECT_EQ(wrapper_.SegmentSize(0), 3u);
    EXPECT_EQ(wrapper_.SegmentAddress(0), 0x1000u);
    EXPECT_EQ(wrapper_.SegmentSize(3), 2u);
    EXPECT_EQ(wrapper_.SegmentAddress(3), 0x3000u);
    EXPECT_EQ(wrapper_.TotalSize(), 5u);  // the empty slot counts 0
}

TEST_F(SBF_WrapperTest, EmptySlotHasSizeAndAddressZero) {
    // A null slot is a valid index, so asking for its size or address gives 0 rather than an
    // exception. Only reading a byte from it fails, as the ByteOfEmptySlot rows show.
    EXPECT_EQ(wrapper_.SegmentSize(1), 0u);
    EXPECT_EQ(wrapper_.SegmentAddress(1), 0u);
}

TEST_F(SBF_WrapperTest, ReadsBytesFromTheImageWithoutCopying) {
    EXPECT_EQ(wrapper_.SegmentByte(0, 0), 0x11);
    EXPECT_EQ(wrapper_.SegmentByte(0, 2), 0x33);  // j = size - 1
    // The last slot starts at bytes_ + 3, so its offset 1 is bytes_[4].
    EXPECT_EQ(wrapper_.SegmentByte(3, 1), 0x55);
}

struct BoundsCase {
    const char* name;
    std::function<void(const SBF_Wrapper&)> call;
    const char* message;
};

// The rows also fix the order of the checks in SegmentByte: the slot index first, then the null
// slot, then the offset. A null slot with a huge offset must still report "Read from non-segment".
// At offset 0xFFFFFFFF a test of offset + 1 against the size would wrap to 0 and let the read
// through, so the offset itself has to be compared. In a zero-size segment even offset 0 is out of
// range.
const BoundsCase kBounds[] = {
    {"SizeMinusOne", [](const SBF_Wrapper& w) { w.SegmentSize(-1); }, "List index out of bounds (-1)"},
    {"SizeAtCount", [](const SBF_Wrapper& w) { w.SegmentSize(4); }, "List index out of bounds (4)"},
    {"AddressMinusOne", [](const SBF_Wrapper& w) { w.SegmentAddress(-1); },
     "List index out of bounds (-1)"},
    {"AddressMostNegative", [](const SBF_Wrapper& w) { w.SegmentAddress(INT32_MIN); },
     "List index out of bounds (-2147483648)"},
    {"ByteAtCount", [](const SBF_Wrapper& w) { w.SegmentByte(4, 0); }, "List index out of bounds (4)"},
    {"ByteMinusOne", [](const SBF_Wrapper& w) { w.SegmentByte(-1, 0); },
     "List index out of bounds (-1)"},
    {"ByteOfEmptySlot", [](const SBF_Wrapper& w) { w.SegmentByte(1, 0); }, "Read from non-segment"},
    {"ByteOfEmptySlotHugeOffset", [](const SBF_Wrapper& w) { w.SegmentByte(1, 0xFFFFFFFF); },
     "Read from non-segment"},
    {"ByteAtSize", [](const SBF_Wrapper& w) { w.SegmentByte(0, 3); }, "Access overrun"},
    {"ByteAtMaxOffset", [](const SBF_Wrapper& w) { w.SegmentByte(0, 0xFFFFFFFF); }, "Access overrun"},
    {"ByteOfZeroSizeSegment", [](const SBF_Wrapper& w) { w.SegmentByte(2, 0); }, "Access overrun"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class SBF_WrapperBounds : public SBF_WrapperTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(SBF_WrapperBounds, FailsWithItsMessageAndStaysUsable) {
    EXPECT_EQ(Error([&] { GetParam().call(wrapper_); }), GetParam().message);
    EXPECT_EQ(wrapper_.SegmentCount(), 4);
    EXPECT_EQ(wrapper_.SegmentByte(0, 1), 0x22);
}

// GoogleTest builds the test names from the row names, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(SBF_Wrapper, SBF_WrapperBounds, ::testing::ValuesIn(kBounds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SBF_WrapperEmpty, AnEmptyListHasNoSegments) {
    const SBF_Wrapper wrapper{SegmentList{}};
    EXPECT_EQ(wrapper.SegmentCount(), 0);
    EXPECT_EQ(wrapper.TotalSize(), 0u);
    // With a count of 0 even index 0 is out of range.
    EXPECT_THROW(wrapper.SegmentSize(0), Exception);
}

}  // namespace
}  // namespace norvane
