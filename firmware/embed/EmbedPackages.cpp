// Build-time host tool: unpacks and checks the three firmware packages with the
// program's own loader, then writes them as constant arrays into a C++ source
// that defines BuiltInFirmware() and BuiltInFirmwareIsStandIn(). Any package
// that fails stops the build with the file name and the reason.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"

namespace {

struct PackageSpec {
    int major;
    int minor;
    int patch;
};

// Entry order is fixed: ZKS-310 image, ZKM-420 image, RAM loader.
constexpr PackageSpec kVersions[] = {{6, 1, 1}, {6, 0, 0}, {0, 0, 0}};
constexpr size_t kPackageCount = sizeof(kVersions) / sizeof(kVersions[0]);
constexpr size_t kBytesPerLine = 16;

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *reason = "is a directory, not a package file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *reason = "cannot be opened";
        return false;
    }
    // A failing read throws from inside the stream buffer rather than setting
    // badbit; either way the build must stop with the file's name.
    try {
        bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        *reason = "cannot be read";
        return false;
    }
    if (bytes->size() > std::numeric_limits<uint32_t>::max()) {
        *reason = "is larger than 4294967295 bytes";
        return false;
    }
    return true;
}

// Unpacks with the same loader the program uses at run time.
bool CheckPackage(const std::vector<uint8_t>& bytes, std::string* summary, std::string* reason) {
    try {
        const norvane::FirmwareImage image =
            norvane::LoadFirmwarePackage(bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint64_t total = 0;
        for (const auto& segment : image.segments) total += segment->size;
        std::ostringstream out;
        out << bytes.size() << " package bytes, " << image.length << " unpacked bytes, "
            << image.segments.size() << " segments, " << total << " segment bytes";
        *summary = out.str();
        return true;
    } catch (const norvane::Exception& e) {
        *reason = std::string("does not unpack: ") + e.what();
    } catch (const std::bad_alloc&) {
        *reason = "does not unpack: out of memory";
    }
    return false;
}

void WriteArray(std::ostream& out, size_t index, const std::vector<uint8_t>& bytes) {
    out << "alignas(16) constexpr uint8_t kPackage" << index << "[" << bytes.size()
        << "] = {";
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % kBytesPerLine == 0) out << "\n   ";
        out << " 0x" << kHex[bytes[i] >> 4] << kHex[bytes[i] & 0xF] << ',';
    }
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 + static_cast<int>(kPackageCount)) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.cpp STAND_IN(0|1) ZKS310_PACKAGE ZKM420_PACKAGE "
                     "LOADER_PACKAGE\n",
                     argv[0]);
        return 2;
    }
    const std::string outputPath = argv[1];
    const bool standIn = std::string(argv[2]) == "1";

    std::vector<std::vector<uint8_t>> packages(kPackageCount);
    for (size_t i = 0; i < kPackageCount; ++i) {
        const std::string path = argv[3 + i];
        std::string reason;
        std::string summary;
        if (!ReadFile(path, &packages[i], &reason) ||
            !CheckPackage(packages[i], &summary, &reason)) {
            std::fprintf(stderr, "error: firmware package %s %s\n", path.c_str(), reason.c_str());
            return 1;
        }
        std::printf("firmware package %s: %s\n", path.c_str(), summary.c_str());
    }

    std::ostringstream out;
    out << "// Generated at build time from the firmware packages; do not edit.\n"
           "#include \"firmware/FirmwareCatalogue.h\"\n\n"
           "namespace norvane {\n\nnamespace {\n\n";
    for (size_t i = 0; i < kPackageCount; ++i) WriteArray(out, i, packages[i]);
    out << "constexpr FirmwareCatalogue kCatalogue = {{\n";
    for (size_t i = 0; i < kPackageCount; ++i) {
        out << "    {" << kVersions[i].major << ", " << kVersions[i].minor << ", "
            << kVersions[i].patch << ", kPackage" << i << ", " << packages[i].size() << "},\n";
    }
    out << "}};\n\n"
           "constexpr bool kStandIn = "
        << (standIn ? "true" : "false")
        << ";\n\n}  // namespace\n\n"
           "const FirmwareCatalogue& BuiltInFirmware() { return kCatalogue; }\n\n"
           "bool BuiltInFirmwareIsStandIn() { return kStandIn; }\n\n"
           "}  // namespace norvane\n";

    std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "error: cannot write %s\n", outputPath.c_str());
        std::remove(outputPath.c_str());
        return 1;
    }
    return 0;
}
