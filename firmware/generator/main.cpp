// norvane-mkpackages OUTPUT_DIR
//
// Writes the three stand-in firmware packages (zks310-6.1.1.lz86,
// zkm420-6.0.0.lz86, ram-loader.lz86). Everything is seeded, so a given
// liblzma version always produces the same files. The exact package sizes are
// reached by tuning how many image bytes are pseudo-random: a bisection lands
// near the size, a scan around it hits it, and a reshuffle of which bytes are
// random follows when the scan misses. Each package is then unpacked with the
// program's own loader and compared with the image it was made from.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageContent.h"
#include "ImageLayout.h"
#include "PackageEncoder.h"
#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"

namespace {

using namespace norvane::generator;

struct PackagePlan {
    const char* fileName;
    ContentKind kind;
    EncoderSettings encoder;
    uint32_t packageBytes;
    FlashLayoutFacts flash;  // unused for the loader
    uint64_t seed;
};

const PackagePlan kPlans[] = {
    {"zks310-6.1.1.lz86", ContentKind::kFlash, {false, 131072}, 40251, {90, 110293, 17023}, 0x5A4B53333130ull},
    {"zkm420-6.0.0.lz86", ContentKind::kFlash, {false, 196608}, 45036, {84, 132217, 23197}, 0x5A4B4D343230ull},
    {"ram-loader.lz86", ContentKind::kLoader, {true, 6144}, 2532, {5, 4296, 4276}, 0x4C4F41444552ull},
};

constexpr uint32_t kScanRadiusBytes = 96;
constexpr uint32_t kMaxReshuffles = 64;

struct Tuned {
    std::vector<uint8_t> image;
    std::vector<uint8_t> package;
    uint32_t randomBytes;
    uint64_t shuffleSeed;
};

std::optional<Tuned> TuneWithShuffle(const ImageContent& content, const PackagePlan& plan,
                                     uint64_t shuffleSeed) {
    auto sizeAt = [&](uint32_t randomBytes) {
        return EncodePackage(content.Build(randomBytes, shuffleSeed), plan.encoder).size();
    };
    uint32_t low = 0;
    uint32_t high = content.OverlayCapacity();
    const size_t smallest = sizeAt(low);
    const size_t largest = sizeAt(high);
    if (smallest > plan.packageBytes || largest < plan.packageBytes) {
        throw std::runtime_error(std::string(plan.fileName) + ": size target out of reach (" +
                                 std::to_string(smallest) + " to " + std::to_string(largest) +
                                 " bytes)");
    }
    while (low < high) {  // smallest count whose package is at least the target
        const uint32_t mid = low + (high - low) / 2;
        if (sizeAt(mid) < plan.packageBytes) low = mid + 1;
        else high = mid;
    }
    for (uint32_t d = 0; d <= kScanRadiusBytes; ++d) {
        for (const int64_t candidate : {int64_t{low} + d, int64_t{low} - d}) {
            if (candidate < 0 || candidate > content.OverlayCapacity()) continue;
            const auto randomBytes = static_cast<uint32_t>(candidate);
            std::vector<uint8_t> image = content.Build(randomBytes, shuffleSeed);
            std::vector<uint8_t> package = EncodePackage(image, plan.encoder);
            if (package.size() == plan.packageBytes) {
                return Tuned{std::move(image), std::move(package), randomBytes, shuffleSeed};
            }
        }
    }
    return std::nullopt;
}

void Verify(const PackagePlan& plan, const Tuned& tuned) {
    const norvane::FirmwareImage unpacked = norvane::LoadFirmwarePackage(
        tuned.package.data(), static_cast<uint32_t>(tuned.package.size()));
    if (unpacked.length != tuned.image.size() ||
        std::memcmp(unpacked.buffer.get(), tuned.image.data(), tuned.image.size()) != 0) {
        throw std::runtime_error(std::string(plan.fileName) + ": unpacks to different bytes");
    }
    if (unpacked.segments.size() != plan.flash.segmentCount) {
        throw std::runtime_error(std::string(plan.fileName) + ": wrong segment count");
    }
}

Tuned MakePackage(const PackagePlan& plan) {
    std::vector<SegmentPlan> layout =
        plan.kind == ContentKind::kFlash ? MakeFlashLayout(plan.flash, plan.seed) : MakeLoaderLayout();
    const ImageContent content(std::move(layout), plan.kind, plan.seed);
    for (uint32_t attempt = 0; attempt < kMaxReshuffles; ++attempt) {
        if (auto tuned = TuneWithShuffle(content, plan, plan.seed + attempt)) {
            Verify(plan, *tuned);
            return std::move(*tuned);
        }
    }
    throw std::runtime_error(std::string(plan.fileName) + ": no exact size found");
}

// Leaves an identical file untouched, so builds do not re-embed it for nothing.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
        const std::vector<uint8_t> old((std::istreambuf_iterator<char>(existing)),
                                       std::istreambuf_iterator<char>());
        if (old == bytes) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        for (const PackagePlan& plan : kPlans) {
            const Tuned tuned = MakePackage(plan);
            WriteFile(std::string(argv[1]) + "/" + plan.fileName, tuned.package);
            std::printf("%s: %zu package bytes, %zu image bytes, %u random bytes, shuffle %llu\n",
                        plan.fileName, tuned.package.size(), tuned.image.size(), tuned.randomBytes,
                        static_cast<unsigned long long>(tuned.shuffleSeed - plan.seed));
        }
    } catch (const norvane::Exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
