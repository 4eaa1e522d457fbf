#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "firmware/SBF_Wrapper.h"

namespace norvane::test {

// A segment image made in memory: each segment gets a recognisable byte
// pattern at its address. Owns the bytes its SBF_Wrapper points into.
class TestImage {
public:
    struct Segment {
        uint32_t address;
        uint32_t size;
    };

    TestImage(std::initializer_list<Segment> segments)
    {
        SegmentList list;
        uint32_t index = 0;
        for (const Segment& s : segments) {
            auto& bytes = data_.emplace_back(s.size);
            for (uint32_t i = 0; i < s.size; ++i) {
                bytes[i] = static_cast<uint8_t>(index * 31 + i * 7 + 1);
            }
            auto record = std::make_unique<SBF_Segment>();
            record->address = s.address;
            record->size = s.size;
            record->data = bytes.data();
            list.push_back(std::move(record));
            ++index;
        }
        wrapper_ = std::make_unique<SBF_Wrapper>(std::move(list));
    }

    const SBF_Wrapper& Image() const { return *wrapper_; }
    const std::vector<uint8_t>& Bytes(size_t segment) const { return data_[segment]; }

private:
    std::vector<std::vector<uint8_t>> data_;  // an element's buffer never moves once made
    std::unique_ptr<SBF_Wrapper> wrapper_;
};

}  // namespace norvane::test
