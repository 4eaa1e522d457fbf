#pragma once

#include <cstdint>

namespace norvane::generator {

// Small deterministic generator (SplitMix64): the packages must come out the
// same on every machine, so no standard-library distributions are used.
class Prng {
public:
    explicit Prng(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound); bound > 0. The tiny modulo bias does not matter here.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

    // Uniform in [low, high].
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    uint64_t state_;
};

}  // namespace norvane::generator
