/*
 * Remembers 128-bit ids in a table probed linearly from a hashed slot. Insert grows the table
 * before placing an id, so a probe always meets an empty slot and ends.
 */
#include "cli/report/EventIdSet.h"

namespace norvane {

size_t EventIdSet::Slot(uint64_t high, uint64_t low, size_t mask)
{
    // UUID v4 is random already; mixing still spreads ids made otherwise.
    uint64_t mixed = (high ^ (low * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 31;
    return static_cast<size_t>(mixed) & mask;
}

bool EventIdSet::Insert(uint64_t high, uint64_t low)
{
    if (high == 0 && low == 0) {
        const bool fresh = !zeroSeen_;
        zeroSeen_ = true;
        return fresh;
    }
    // Of 1024 slots, 768 may fill; the next call grows the table to 2048. An empty table grows
    // here too, before a mask is taken from its size.
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    return InsertInTable(high, low);
}

bool EventIdSet::InsertInTable(uint64_t high, uint64_t low)
{
    const size_t mask = slots_.size() - 1;
    for (size_t at = Slot(high, low, mask);; at = (at + 1) & mask) {
        Id& slot = slots_[at];
        if (slot.high == 0 && slot.low == 0) {
            slot = {high, low};
            ++size_;
            return true;
        }
        if (slot.high == high && slot.low == low) return false;
    }
}

void EventIdSet::Grow()
{
    std::vector<Id> old;
    old.swap(slots_);
    // Sizes stay powers of two, which the mask in InsertInTable relies on.
    slots_.resize(old.empty() ? 1024 : old.size() * 2);
    size_ = 0;
    for (const Id& id : old) {
        if (id.high != 0 || id.low != 0) InsertInTable(id.high, id.low);
    }
}

}  // namespace norvane
