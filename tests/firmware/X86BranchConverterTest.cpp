// Our x86 branch converter against liblzma's own x86 filter as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PackageBuilder.h"
#include "firmware/X86BranchConverter.h"

namespace norvane {
namespace {

using test::Bytes;

// Bytes dense in E8/E9 opcodes, operands whose top byte is often 00 or FF
// (converted) and sometimes not (skipped), and runs of adjacent opcodes that
// drive the converter's look-behind mask.
Bytes DenseBranches(size_t size, uint32_t seed) {
    Bytes data(size);
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (auto& b : data) {
        const uint32_t r = next();
        switch (r % 8) {
            case 0: case 1: case 2: b = 0xE8; break;
            case 3: case 4: b = 0xE9; break;
            case 5: b = 0x00; break;
            case 6: b = 0xFF; break;
            default: b = static_cast<uint8_t>(r >> 8); break;
        }
    }
    return data;
}

Bytes Converted(Bytes data) {
    X86BranchDecode(data.data(), data.size());
    return data;
}

TEST(X86BranchConverter, MatchesLiblzmaForEveryTailLength) {
    for (size_t prefix : {size_t{0}, size_t{64}, size_t{4096}}) {
        for (size_t tail = 0; tail <= 12; ++tail) {
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                const Bytes data = DenseBranches(prefix + tail, seed * 131 + static_cast<uint32_t>(tail));
                SCOPED_TRACE(testing::Message() << "size " << data.size() << " seed " << seed);
                EXPECT_EQ(Converted(data), test::ReferenceX86Decode(data));
            }
        }
    }
}

TEST(X86BranchConverter, CallEndingAtTheLastByteIsConvertedButNotLater) {
    // A call at size - 5 has a full operand and is converted; the E8/E9 bytes
    // in the last four bytes are operand bytes, never opcodes.
    for (size_t size = 5; size <= 40; ++size) {
        Bytes data(size, 0x90);
        const size_t call = size - 5;
        data[call] = 0xE8;
        data[call + 1] = 0xE9;
        data[call + 2] = 0xE8;
        data[call + 3] = 0xE9;
        data[call + 4] = 0x00;
        SCOPED_TRACE(size);
        const Bytes ours = Converted(data);
        EXPECT_EQ(ours, test::ReferenceX86Decode(data));
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + call + 1, ours.begin()));
        const uint32_t operand = ours[call + 1] | ours[call + 2] << 8 | ours[call + 3] << 16 |
                                 static_cast<uint32_t>(ours[call + 4]) << 24;
        EXPECT_EQ(operand, 0x00E9E8E9u - static_cast<uint32_t>(size));
    }
}

TEST(X86BranchConverter, DenseDataIsVisiblyChanged) {
    const Bytes data = DenseBranches(10000, 7);
    const Bytes ours = Converted(data);
    size_t changed = 0;
    for (size_t i = 0; i < data.size(); ++i) changed += ours[i] != data[i];
    EXPECT_GT(changed, 1000u);
    EXPECT_EQ(ours, test::ReferenceX86Decode(data));
}

}  // namespace
}  // namespace norvane
