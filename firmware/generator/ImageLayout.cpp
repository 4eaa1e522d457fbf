/*
 * Plans the size and address of each segment, without any content. The flash plan fixes both end
 * segments and the largest size, divides the other bytes by random weights, then spreads the
 * middle segments over the address range with random gaps. One seeded Prng serves these draws in
 * turn, so adding or reordering one alters the rest of the layout. The loader plan is a constant
 * table.
 */
#include "ImageLayout.h"

#include <algorithm>
#include <stdexcept>

#include "Prng.h"

namespace norvane::generator {

namespace {

constexpr uint32_t kSegmentAlignBytes = 16;
constexpr uint32_t kGapShareOfSlackPercent = 85;  // the rest absorbs alignment

uint32_t AlignUp(uint32_t value) {
    return (value + kSegmentAlignBytes - 1) / kSegmentAlignBytes * kSegmentAlignBytes;
}

// Splits `total` into `count` positive parts below `limit`, by random weights
// that mix small configuration blocks with large code blocks.
std::vector<uint32_t> SplitSizes(uint32_t count, uint32_t total, uint32_t limit, Prng& prng) {
    std::vector<uint64_t> weights(count);
    uint64_t weightSum = 0;
    for (auto& w : weights) {
        const uint32_t kind = prng.Below(10);
        w = kind < 3 ? prng.Between(4, 96) : kind < 8 ? prng.Between(300, 2000)
                                                        : prng.Between(2000, 6000);
        weightSum += w;
    }
    std::vector<uint32_t> sizes(count);
    uint64_t assigned = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Rounding down loses bytes: weights 50, 1000 and 2000 with a total of 1000 give 16, 327
        // and 655, two short, and the loop below makes them 17, 328 and 655.
        sizes[i] = static_cast<uint32_t>(std::max<uint64_t>(1, weights[i] * total / weightSum));
        sizes[i] = std::min(sizes[i], limit - 1);
        assigned += sizes[i];
    }
    // Hand out the rounding difference one byte at a time, round robin.
    for (uint32_t i = 0; assigned != total; i = (i + 1) % count) {
        // The loop ends only if total lies between count and count * (limit - 1); outside that
        // range the parts stick at their bounds.
        if (assigned < total && sizes[i] < limit - 1) {
            ++sizes[i];
            ++assigned;
        } else if (assigned > total && sizes[i] > 1) {
            --sizes[i];
            --assigned;
        }
    }
    return sizes;
}

}  // namespace

std::vector<SegmentPlan> MakeFlashLayout(const FlashLayoutFacts& facts, uint64_t seed) {
    Prng prng(seed);
    const uint32_t middleCount = facts.segmentCount - 2;
    const uint32_t restBytes =
        facts.totalBytes - kFlashFirstBytes - kFlashLastBytes - facts.largestBytes;
    std::vector<uint32_t> sizes = SplitSizes(middleCount - 1, restBytes, facts.largestBytes, prng);
    // Needs middleCount of at least 4, so six segments in all; at least two middle segments then
    // precede the largest and one follows it.
    const uint32_t largestSlot = prng.Between(2, middleCount - 2);
    sizes.insert(sizes.begin() + largestSlot, facts.largestBytes);

    uint32_t middleBytes = 0;
    for (uint32_t s : sizes) middleBytes += s;
    const uint32_t slack = kFlashLastAddress - (kFlashFirstAddress + kFlashFirstBytes) - middleBytes;
    std::vector<uint64_t> gapWeights(middleCount);
    uint64_t gapWeightSum = 0;
    for (auto& w : gapWeights) {
        w = prng.Chance(40) ? 0 : prng.Between(1, 100);
        gapWeightSum += w;
    }

    std::vector<SegmentPlan> plan;
    plan.push_back({kFlashFirstBytes, kFlashFirstAddress});
    uint32_t next = kFlashFirstAddress + kFlashFirstBytes;
    for (uint32_t i = 0; i < middleCount; ++i) {
        // Shares round down, so the gaps never exceed 85% of the slack; a zero weight leaves just
        // 0 to 15 bytes of alignment padding.
        const auto gap = static_cast<uint32_t>(static_cast<uint64_t>(slack) *
                                               kGapShareOfSlackPercent / 100 * gapWeights[i] /
                                               gapWeightSum);
        const uint32_t address = AlignUp(next + gap);
        plan.push_back({sizes[i], address});
        next = address + sizes[i];
    }
    if (next > kFlashLastAddress) throw std::logic_error("flash layout overflows its range");
    plan.push_back({kFlashLastBytes, kFlashLastAddress});
    return plan;
}

std::vector<SegmentPlan> MakeLoaderLayout() {
    // Each start is the previous end rounded up to 16: 0x0510 + 4276 is 0x15C4, so 0x15D0 follows.
    return {{5, 0x0500}, {4276, 0x0510}, {11, 0x15D0}, {2, 0x15E0}, {2, 0x15F0}};
}

}  // namespace norvane::generator
