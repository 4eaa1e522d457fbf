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
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = Slot(high, low, mask);; at = (at + 1) & mask) {
        Id& slot = slots_[at];
        if (!slot.used) {
            slot = {high, low, true};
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
    slots_.resize(old.empty() ? 1024 : old.size() * 2);
    size_ = 0;
    for (const Id& id : old) {
        if (id.used) Insert(id.high, id.low);
    }
}

}  // namespace norvane
