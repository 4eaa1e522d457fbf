#pragma once

#include <cstdint>

namespace norvane {

// splitmix64: small, fast and the same on every platform, so a seed replays a
// simulated run byte for byte (std::uniform_int_distribution does not promise
// that across standard libraries).
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t NextByte() { return static_cast<uint8_t>(Next() >> 56); }
    // Uniform enough for simulation purposes in [0, bound); bound > 0.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

private:
    uint64_t state_;
};

}  // namespace norvane
