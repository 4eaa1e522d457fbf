#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

// SHA-256 (FIPS 180-4), fed in pieces of any size. Used for the run log's
// fingerprints of the flash image and the loader, so a record can be matched
// with `sha256sum` of an exported or read-back image.
class Sha256 {
public:
    Sha256();
    void Update(const uint8_t* bytes, size_t length);
    // The digest of everything fed so far; the object must not be fed after this.
    std::array<uint8_t, 32> Finish();
    // Finish() as 64 lower-case hex digits.
    std::string FinishHex();

    // Lower-case hex digest of one buffer.
    static std::string HexOf(const uint8_t* bytes, size_t length);

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> block_{};
    size_t blockUsed_ = 0;
    uint64_t totalBytes_ = 0;
};

}  // namespace norvane
