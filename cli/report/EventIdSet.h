#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane {

// The event ids seen, all 128 bits of each (no two ids taken for one), in
// one open-addressing table: 16 bytes a slot, at most three quarters full
// (32 MiB for a million records).
class EventIdSet {
public:
    // True when the id is new (and now kept), false when it was seen before.
    bool Insert(uint64_t high, uint64_t low);
    uint64_t Size() const { return size_ + (zeroSeen_ ? 1 : 0); }

private:
    // An empty slot holds 0:0, the nil UUID, which is kept aside instead.
    struct Id {
        uint64_t high = 0;
        uint64_t low = 0;
    };
    bool InsertInTable(uint64_t high, uint64_t low);
    void Grow();
    static size_t Slot(uint64_t high, uint64_t low, size_t mask);

    std::vector<Id> slots_;
    uint64_t size_ = 0;
    bool zeroSeen_ = false;
};

}  // namespace norvane
