/*
 * Finds the first brltty udev rule line that claims a given USB adapter, and builds the shell
 * command that disables just that line. FindBrlttyRule walks the rule folders in order of
 * precedence, keeps the first file of each name and hands every line that is not blank or a
 * comment to LineClaims. That function pulls the compared values out of the line with ValuesOf and
 * matches them as shell patterns against the adapter's IDs. The resulting BrlttyRuleMatch, with
 * its file, line number and local flag, is what BrlttyRuleOverrideFix needs.
 */
#include "diagnostics/BrlttyRules.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

namespace norvane {

namespace fs = std::filesystem;

namespace {

// udev's rule folders, the one that wins first.
constexpr const char* kRuleDirs[] = {"etc/udev/rules.d", "run/udev/rules.d", "usr/local/lib/udev/rules.d",
                                     "usr/lib/udev/rules.d", "lib/udev/rules.d"};
// Bounds the work on one file; a match after this many lines is not seen.
constexpr size_t kMaxLines = 20000;

std::string Lower(std::string text)
{
    // Takes unsigned char because tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "0403" becomes "403", while "0000" and an empty text become "0", so a field of the PRODUCT value
// is never empty.
std::string WithoutLeadingZeros(const std::string& hex)
{
    const size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

// The values compared by KEY=="..." on the line (alternatives split at '|').
std::vector<std::string> ValuesOf(const std::string& line, const std::string& key)
{
    std::vector<std::string> values;
    const std::string wanted = key + "==\"";
    for (size_t at = line.find(wanted); at != std::string::npos; at = line.find(wanted, at + 1)) {
        // Only the key itself, not a longer one ending in it.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_')) continue;
        const size_t begin = at + wanted.size();
        const size_t end = line.find('"', begin);
        if (end == std::string::npos) break;
        const std::string value = line.substr(begin, end - begin);
        for (size_t start = 0;;) {
            const size_t bar = value.find('|', start);
            // With no further bar, `bar - start` is far longer than the rest and substr stops at
            // the end, so "0403|10C4" gives "0403" and "10c4". Lower case matches the IDs
            // FindBrlttyRule has lowered.
            values.push_back(Lower(value.substr(start, bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    return values;
}

bool AnyMatches(const std::vector<std::string>& patterns, const std::string& text)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return fnmatch(pattern.c_str(), text.c_str(), 0) == 0; });
}

bool IdsMatch(const std::string& line, const char* vendorKey, const char* productKey, const std::string& vendor,
              const std::string& product)
{
    return AnyMatches(ValuesOf(line, vendorKey), vendor) && AnyMatches(ValuesOf(line, productKey), product);
}

bool LineClaims(const std::string& line, const std::string& vendor, const std::string& product)
{
    // The kernel's PRODUCT of a USB device: vendor/product/bcdDevice in hex without leading zeros.
    const std::string productValue = WithoutLeadingZeros(vendor) + "/" + WithoutLeadingZeros(product) + "/";
    for (const std::string& pattern : ValuesOf(line, "ENV{PRODUCT}")) {
        // Whatever the device's release, the part before it must match.
        if (fnmatch(pattern.c_str(), (productValue + "0").c_str(), 0) == 0 ||
            pattern.rfind(productValue, 0) == 0) {
            return true;
        }
    }
    // Vendor and product must come from the same family of keys on the line. These keys hold the
    // IDs with their leading zeros, so the texts are compared unshortened.
    return IdsMatch(line, "ATTRS{idVendor}", "ATTRS{idProduct}", vendor, product) ||
           IdsMatch(line, "ATTR{idVendor}", "ATTR{idProduct}", vendor, product) ||
           IdsMatch(line, "ENV{ID_VENDOR_ID}", "ENV{ID_MODEL_ID}", vendor, product);
}

}  // namespace

BrlttyRuleMatch FindBrlttyRule(const std::string& fsRoot, const std::string& vendorProduct)
{
    BrlttyRuleMatch result;
    const size_t colon = vendorProduct.find(':');
    // Without a colon there are no two IDs to compare, so nothing is read and filesRead stays 0.
    if (colon == std::string::npos) return result;
    const std::string vendor = Lower(vendorProduct.substr(0, colon));
    const std::string product = Lower(vendorProduct.substr(colon + 1));
    std::set<std::string> seen;
    for (const char* dir : kRuleDirs) {
        std::error_code error;
        std::vector<fs::path> files;
        // The error_code forms keep this from throwing. A missing folder gives an end iterator,
        // and a failure part way keeps the files found so far.
        for (fs::directory_iterator it(fs::path(fsRoot) / dir, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.find("brltty") == std::string::npos || it->path().extension() != ".rules") continue;
            // The name is recorded before the file type is checked below, so a masking link in an
            // earlier folder also hides the real file in a later one.
            if (!seen.insert(name).second) continue;  // hidden by a folder that wins
            files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            // A link to /dev/null (or anything else that is not a file) masks the name.
            if (!fs::is_regular_file(file, error)) continue;
            ++result.filesRead;
            // After a match the remaining files are still counted, but no longer opened.
            if (result.line != 0) continue;
            std::ifstream in(file);
            int number = 0;
            for (std::string line; number < static_cast<int>(kMaxLines) && std::getline(in, line);) {
                ++number;
                const size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line[first] == '#') continue;
                if (LineClaims(line, vendor, product)) {
                    // Built from `dir` rather than the path walked, so `fsRoot` does not appear in
                    // the text shown to the user.
                    result.file = "/" + (fs::path(dir) / file.filename()).string();
                    result.line = number;
                    result.local = std::string(dir) == kRuleDirs[0];
                    break;
                }
            }
        }
    }
    return result;
}

std::string BrlttyRuleOverrideFix(const BrlttyRuleMatch& match)
{
    const std::string comment = "'" + std::to_string(match.line) + "s/^/# /'";
    const std::string reload = " && sudo udevadm control --reload";
    if (match.local) return "sudo sed -i " + comment + " " + match.file + reload;
    const std::string local = "/etc/udev/rules.d/" + fs::path(match.file).filename().string();
    // The redirection sits inside `sh -c` so that root's shell opens the target; outside it, the
    // user's own shell would try to write to /etc. Keeping the file name makes the copy hide the
    // installed file.
    return "sudo sh -c \"sed " + comment + " " + match.file + " > " + local + "\"" + reload;
}

}  // namespace norvane
