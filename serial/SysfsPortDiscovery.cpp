/*
 * Finds the serial ports in a sysfs tree and works out a display name or a USB identity for a
 * port. Both jobs resolve the tty's `device` link to a real directory and climb its parents,
 * stopping at the first one with `idVendor`, the port's own USB device. Enumerate gathers and
 * sorts the names first, then filters and labels them; ReadUsbIdentity takes one tty name and adds
 * the place on the USB tree once the ids are known. Nothing is cached, so each call shows the tree
 * as it is then, and a failed lookup costs a port or a field, not the whole result.
 */
#include "serial/SysfsPortDiscovery.h"

#include "serial/SysfsUsbPlace.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <filesystem>
#include <system_error>

namespace norvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxAttributeBytes = 256;
// USB string descriptors hold at most 126 UTF-16 characters; this keeps a
// broken descriptor from filling the drop-down list.
constexpr size_t kMaxProductBytes = 128;

// First line of a sysfs attribute, without the line break; empty when unreadable.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    // The buffer starts at full size and shrinks to what gcount reports: a short attribute ends
    // the read early and sets the stream's fail bit, yet the bytes before that are good.
    std::string text(kMaxAttributeBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos) {
        text.resize(lineEnd);
    }
    return text;
}

// Device-supplied text: control characters become blanks, outer blanks go.
std::string CleanProductName(std::string text)
{
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() > kMaxProductBytes) {
        // Cut at a character boundary: drop UTF-8 continuation bytes at the cut.
        size_t cut = kMaxProductBytes;
        // text[cut] is the first byte to go. With a three-byte character at 126 to 128, bytes 128
        // and 127 are continuations, so the cut moves back to 126 and the whole character is
        // dropped instead of leaving a broken half.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

// A tty without a `type` attribute passes, as not every driver has one; a `type` that exists but
// reads as empty counts as phantom, just like 0.
bool IsPhantomUart(const fs::path& ttyDir)
{
    std::error_code error;
    if (!fs::exists(ttyDir / "type", error)) {
        return false;
    }
    const std::string type = ReadAttribute(ttyDir / "type");
    return type.empty() || type == "0";
}

std::string FriendlyNameFor(const std::string& name, const fs::path& deviceDir, const fs::path& devicesTop)
{
    bool onUsb = false;
    std::error_code error;
    // Both paths are canonical, so the comparison with devicesTop can match. The last test ends
    // the climb at the file system root, whose parent is itself, if devicesTop is never met.
    for (fs::path dir = deviceDir; !dir.empty() && dir != devicesTop && dir != dir.parent_path();
         dir = dir.parent_path()) {
        // This has to come before the `idVendor` test: a USB device holds both attributes in one
        // directory, and stopping first would lose its name. A blank product falls through to the
        // generic label.
        if (fs::exists(dir / "product", error)) {
            const std::string product = CleanProductName(ReadAttribute(dir / "product"));
            if (!product.empty()) {
                return product + " (" + name + ")";
            }
        }
        if (fs::exists(dir / "idVendor", error)) {
            // The port's own USB device is the nearest one; the hubs and the
            // host controller above it have product strings of their own.
            onUsb = true;
            break;
        }
    }
    return std::string(onUsb ? "USB Serial Port (" : "Serial Port (") + name + ")";
}

bool IsFourHexDigits(const std::string& text)
{
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool PortNameLess(const std::string& left, const std::string& right)
{
    size_t i = 0;
    size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (IsDigit(left[i]) && IsDigit(right[j])) {
            size_t iEnd = i;
            size_t jEnd = j;
            while (iEnd < left.size() && IsDigit(left[iEnd])) ++iEnd;
            while (jEnd < right.size() && IsDigit(right[jEnd])) ++jEnd;
            // Compare by value without converting: drop leading zeros, then length, then digits.
            size_t iFirst = i;
            size_t jFirst = j;
            while (iFirst + 1 < iEnd && left[iFirst] == '0') ++iFirst;
            while (jFirst + 1 < jEnd && right[jFirst] == '0') ++jFirst;
            // Each run keeps at least one digit, so "000" becomes "0" and equals it. For "ttyS2"
            // and "ttyS10" the runs are "2" and "10", and the shorter is the smaller number; runs
            // of equal length compare correctly as text. No run is too long, since nothing is
            // converted to an integer.
            const std::string leftDigits = left.substr(iFirst, iEnd - iFirst);
            const std::string rightDigits = right.substr(jFirst, jEnd - jFirst);
            if (leftDigits.size() != rightDigits.size()) {
                return leftDigits.size() < rightDigits.size();
            }
            if (leftDigits != rightDigits) {
                return leftDigits < rightDigits;
            }
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (left[i] != right[j]) {
            return left[i] < right[j];
        }
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with less left goes first: "ttyS" before
    // "ttyS1".
    if ((left.size() - i) != (right.size() - j)) {
        return (left.size() - i) < (right.size() - j);
    }
    return left < right;  // same by value ("ttyS01" vs "ttyS1"): any fixed order
}

UsbPortIdentity ReadUsbIdentity(const std::string& sysfsRoot, const std::string& ttyName)
{
    UsbPortIdentity identity;
    // The name becomes a path component below, so a slash or a dot name would lead the lookup out
    // of class/tty.
    if (ttyName.empty() || ttyName == "." || ttyName == ".." || ttyName.find('/') != std::string::npos) {
        return identity;
    }
    std::error_code error;
    const fs::path devicesTop = fs::weakly_canonical(fs::path(sysfsRoot) / "devices", error);
    // This call overwrites `error`, so the test after it speaks only for the device link.
    const fs::path deviceDir = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / ttyName / "device", error);
    if (error) {
        return identity;
    }
    for (fs::path dir = deviceDir; !dir.empty() && dir != devicesTop && dir != dir.parent_path();
         dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", error)) {
            continue;
        }
        std::string vendor = ReadAttribute(dir / "idVendor");
        std::string product = ReadAttribute(dir / "idProduct");
        // Both ids must be well formed or neither is used. Lower case gives one spelling per
        // model: "0ABC" and "00FF" become "0abc:00ff".
        if (IsFourHexDigits(vendor) && IsFourHexDigits(product)) {
            std::transform(vendor.begin(), vendor.end(), vendor.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            std::transform(product.begin(), product.end(), product.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            identity.vendorProduct = vendor + ":" + product;
        }
        identity.serialNumber = CleanProductName(ReadAttribute(dir / "serial"));
        break;
    }
    // Without a valid id pair the place fields keep their defaults, even if a serial number was
    // found.
    if (!identity.vendorProduct.empty()) {
        UsbPortPlace place = ReadUsbPortPlace(sysfsRoot, ttyName);
        identity.interfaceNumber = std::move(place.interfaceNumber);
        identity.interfaceCount = place.interfaceCount;
        identity.physicalPath = std::move(place.physicalPath);
    }
    return identity;
}

SysfsPortDiscovery::SysfsPortDiscovery(std::string sysfsRoot) : root_(std::move(sysfsRoot)) {}

std::vector<PortEntry> SysfsPortDiscovery::Enumerate()
{
    const fs::path classDir = fs::path(root_) / "class" / "tty";
    std::error_code error;
    const fs::path devicesTop = fs::weakly_canonical(fs::path(root_) / "devices", error);

    std::vector<std::string> names;
    // The error_code forms keep a missing or failing directory from throwing; the loop ends and
    // the names read so far are used.
    for (fs::directory_iterator it(classDir, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), PortNameLess);

    std::vector<PortEntry> ports;
    for (const std::string& name : names) {
        const fs::path ttyDir = classDir / name;
        const fs::path deviceLink = ttyDir / "device";
        std::error_code linkError;
        // The existence test follows the link, so a dangling `device` link is skipped as well.
        if (!fs::exists(deviceLink, linkError) || IsPhantomUart(ttyDir)) {
            continue;
        }
        // Resolving the link matters for the name: the parents of the unresolved path are class
        // directories, not the devices above the port.
        const fs::path deviceDir = fs::canonical(deviceLink, linkError);
        if (linkError) {
            continue;
        }
        ports.push_back({"/dev/" + name, FriendlyNameFor(name, deviceDir, devicesTop)});
    }
    return ports;
}

}  // namespace norvane
