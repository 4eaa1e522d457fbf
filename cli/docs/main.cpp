// norvane-cli-docs: keeps the man page, the bash completion and the guide in
// step with the option and exit-code tables. Each of those files holds the
// made parts between BEGIN and END marker lines; --check says where a file
// differs, --write puts the tables' text in.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/docs/OptionDocs.h"

namespace {

struct MadePart {
    const char* file;    // under the source tree
    const char* marker;  // the comment that starts a marker line: ".\\\"", "#", "<!--"
    const char* name;    // BEGIN name / END name
    std::string (*make)();
};

const MadePart kParts[] = {
    {"packaging/man/norvane-flash.1", ".\\\"", "options", norvane::ManOptionsSection},
    {"packaging/man/norvane-flash.1", ".\\\"", "exit-status", norvane::ManExitStatusSection},
    {"packaging/completion/norvane-flash", "#", "options", norvane::CompletionOptionLines},
    {"docs/terminal.md", "<!--", "options", norvane::GuideOptionsTable},
    {"docs/terminal.md", "<!--", "exit-codes", norvane::GuideExitCodesTable},
};

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The offset just after the line that starts with `marker BEGIN name`, and
// the offset where the line `marker END name` starts.
bool FindPart(const std::string& text, const MadePart& part, size_t& begin, size_t& end)
{
    const std::string open = std::string(part.marker) + " BEGIN " + part.name;
    const std::string close = std::string(part.marker) + " END " + part.name;
    size_t at = 0;
    begin = end = std::string::npos;
    while (at < text.size()) {
        size_t next = text.find('\n', at);
        next = next == std::string::npos ? text.size() : next + 1;
        std::string line = text.substr(at, next - at);
        line.erase(0, line.find_first_not_of(' '));
        const auto startsWith = [&](const std::string& s) {
            return line.compare(0, s.size(), s) == 0 &&
                   (line.size() == s.size() || line[s.size()] == ' ' || line[s.size()] == '\n');
        };
        if (begin == std::string::npos && startsWith(open)) begin = next;
        else if (begin != std::string::npos && startsWith(close)) {
            end = at;
            return true;
        }
        at = next;
    }
    return false;
}

size_t LineOf(const std::string& text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

std::string LineAt(const std::string& text, size_t offset)
{
    if (offset >= text.size()) return "(nothing)";
    const size_t end = text.find('\n', offset);
    return text.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
}

// Says where `found` first differs from `wanted`.
void ReportDifference(const MadePart& part, const std::string& text, size_t begin, const std::string& wanted)
{
    const std::string found = text.substr(begin);
    size_t lineStart = 0;
    size_t i = 0;
    while (i < wanted.size() && i < found.size() && wanted[i] == found[i]) {
        if (wanted[i] == '\n') lineStart = i + 1;
        ++i;
    }
    std::fprintf(stderr,
                 "%s:%zu: the %s part differs from the tables (cli/OptionTable.cpp, cli/run/ExitCodes.cpp)\n"
                 "  expected: %s\n  found:    %s\n",
                 part.file, LineOf(text, begin + lineStart), part.name, LineAt(wanted, lineStart).c_str(),
                 LineAt(found, lineStart).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--check" && mode != "--write") {
        std::fprintf(stderr, "usage: norvane-cli-docs --check|--write SOURCE-DIR\n");
        return 2;
    }
    const std::string root = argv[2];
    int failures = 0;
    for (const MadePart& part : kParts) {
        const std::string path = root + "/" + part.file;
        std::string text;
        size_t begin = 0;
        size_t end = 0;
        if (!ReadFile(path, text)) {
            std::fprintf(stderr, "%s: cannot be read\n", part.file);
            ++failures;
            continue;
        }
        if (!FindPart(text, part, begin, end)) {
            std::fprintf(stderr, "%s: no '%s BEGIN %s' ... '%s END %s' lines\n", part.file, part.marker, part.name,
                         part.marker, part.name);
            ++failures;
            continue;
        }
        const std::string wanted = part.make();
        if (text.compare(begin, end - begin, wanted) == 0) continue;
        if (mode == "--write") {
            text.replace(begin, end - begin, wanted);
            if (!WriteFile(path, text)) {
                std::fprintf(stderr, "%s: cannot be written\n", part.file);
                ++failures;
            } else {
                std::printf("%s: %s part written\n", part.file, part.name);
            }
            continue;
        }
        ReportDifference(part, text.substr(0, end), begin, wanted);
        ++failures;
    }
    if (failures > 0 && mode == "--check") {
        std::fprintf(stderr, "Fix the table, or run scripts/dev/update-cli-docs after changing it.\n");
    }
    return failures == 0 ? 0 : 1;
}
