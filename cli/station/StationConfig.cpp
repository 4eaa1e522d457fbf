/*
 * Replaces each --config on a command line with the options its settings file stands for.
 * ExpandConfigFiles walks the arguments in order, ReadConfigFile loads a named file within the
 * size limit, and StationConfigOptions turns its lines into --setting=value words that go in at
 * the same place. Setting names and missing values are checked here, but not what a value says.
 * The first error ends the work and comes back with ok false and no arguments.
 */
#include "cli/station/StationConfig.h"

#include <array>
#include <sstream>
#include <string_view>

#include "cli/files/RegularFile.h"
#include "cli/output/PrintableText.h"

namespace norvane {

namespace {

constexpr std::array<std::string_view, 5> kSettings{"model", "allow", "slots", "log", "max-parallel"};
constexpr std::string_view kConfigOption = "--config";
// A settings file is a few lines; anything much longer is not one.
constexpr size_t kMaxConfigBytes = 64 * 1024;

std::string Trimmed(std::string_view text)
{
    // The carriage return is in the set because getline strips only the newline, and a file with
    // CRLF line ends would otherwise keep it in each value.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

ConfigExpansion Failed(std::string error)
{
    ConfigExpansion result;
    result.error = std::move(error);
    return result;
}

ConfigExpansion ReadConfigFile(const std::string& path)
{
    std::string text;
    std::string reason;
    if (ReadRegularFile(path, kMaxConfigBytes, text, reason) != FileResult::Done) {
        return Failed("cannot read the settings file " + PrintableText(path) + ": " + reason);
    }
    return StationConfigOptions(text, PrintableText(path));
}

}  // namespace

ConfigExpansion StationConfigOptions(const std::string& text, const std::string& name)
{
    ConfigExpansion result;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = Trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // Only the first equals sign splits, so a value may contain others: 'log = a=b' becomes
        // --log=a=b.
        const size_t equals = content.find('=');
        if (equals == std::string::npos) return Failed(where + "not 'setting = value': " + content);
        const std::string setting = Trimmed(std::string_view(content).substr(0, equals));
        const std::string value = Trimmed(std::string_view(content).substr(equals + 1));
        bool known = false;
        for (std::string_view candidate : kSettings) known = known || setting == candidate;
        if (!known) {
            return Failed(where + "unknown setting '" + setting + "' (model, allow, slots, log or max-parallel)");
        }
        if (value.empty()) return Failed(where + "'" + setting + "' has no value");
        // Name and value form one word, so a value with spaces or a leading dash stays attached to
        // its setting.
        result.args.push_back("--" + setting + "=" + value);
    }
    result.ok = true;
    return result;
}

ConfigExpansion ExpandConfigFiles(const std::vector<std::string>& args)
{
    ConfigExpansion result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string path;
        if (arg == kConfigOption) {
            if (i + 1 >= args.size()) return Failed("option --config needs a value");
            // Steps past the file name so that the loop does not also copy it as an argument.
            path = args[++i];
        } else if (arg.rfind(std::string(kConfigOption) + "=", 0) == 0) {
            path = arg.substr(kConfigOption.size() + 1);
        } else {
            result.args.push_back(arg);
            continue;
        }
        if (path.empty()) return Failed("--config needs a file name");
        ConfigExpansion file = ReadConfigFile(path);
        if (!file.ok) return file;
        // The added words are not scanned again, and config is not a known setting, so one
        // settings file cannot pull in another.
        result.args.insert(result.args.end(), file.args.begin(), file.args.end());
    }
    result.ok = true;
    return result;
}

}  // namespace norvane
