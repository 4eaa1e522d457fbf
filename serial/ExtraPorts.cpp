/*
 * Turns a semicolon-separated list, given as text or taken from the environment, into port entries
 * in the order written, duplicates included.
 */
#include "serial/ExtraPorts.h"

#include <cstdlib>

namespace norvane {

namespace {

std::string Trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<PortEntry> ParseExtraPorts(const std::string& text)
{
    std::vector<PortEntry> ports;
    size_t start = 0;
    // With `<=`, an empty text or one ending in ';' gets a last pass over an empty entry, which is
    // skipped; `start` then lies past the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string entry = text.substr(start, end - start);
        start = end + 1;

        const size_t equals = entry.find('=');
        // Only the first '=' splits, so "/tmp/a=x=y" is named "x=y". Without one, `equals` is npos
        // and the whole entry is the path.
        const std::string path = Trimmed(entry.substr(0, equals));
        if (path.empty()) {
            continue;
        }
        std::string name = equals == std::string::npos ? std::string() : Trimmed(entry.substr(equals + 1));
        if (name.empty()) {
            name = path;
        }
        ports.push_back({path, name});
    }
    return ports;
}

std::vector<PortEntry> ExtraPortsFromEnvironment()
{
    const char* value = std::getenv(kExtraPortsVariable);
    return value == nullptr ? std::vector<PortEntry>{} : ParseExtraPorts(value);
}

}  // namespace norvane
