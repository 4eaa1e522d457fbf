#include "SchemaSamples.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace norvane::test {

namespace {

bool IsFlashProgram(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return name == "norvane-flash";
}

// Only a regular file is read: a log named wrongly (a terminal, a FIFO)
// would block the test.
bool IsRegularFile(const std::string& path, off_t& size)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    return true;
}

// A name no other test process or run picks: pid and a counter.
std::string UniqueStem()
{
    static std::atomic<unsigned> counter{0};
    return std::to_string(getpid()) + "-" + std::to_string(counter++);
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    if (text.empty()) return;
    std::ofstream(path, std::ios::binary) << text;
}

std::string SamplesFolder()
{
    const char* folder = getenv("NORVANE_SCHEMA_SAMPLES");
    return folder == nullptr ? std::string() : std::string(folder);
}

}  // namespace

void KeepSchemaSample(SampleKind kind, const std::string& text)
{
    const std::string folder = SamplesFolder();
    if (folder.empty() || text.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string stem = (std::filesystem::path(folder) / UniqueStem()).string();
    WriteFile(stem + (kind == SampleKind::Output ? ".output.jsonl" : ".records.jsonl"), text);
}

SchemaSamples::SchemaSamples(const std::vector<std::string>& argv)
{
    // The program may come after a wrapper (setpriv ... norvane-flash ...).
    size_t program = 0;
    while (program < argv.size() && !IsFlashProgram(argv[program])) ++program;
    if (SamplesFolder().empty() || program == argv.size()) return;
    folder_ = SamplesFolder();
    for (size_t i = program + 1; i < argv.size(); ++i) {
        if (argv[i] == "--json") json_ = true;
        // A report reads records and writes none; its --json is one object of its own.
        if (argv[i] == "--report") report_ = true;
        if (argv[i] == "--log" && i + 1 < argv.size()) logPath_ = argv[i + 1];
    }
    // A log that is not there yet starts empty; one that is no file is not read.
    struct stat info {};
    if (!logPath_.empty() && stat(logPath_.c_str(), &info) == 0 && !IsRegularFile(logPath_, logSizeAtStart_)) {
        logPath_.clear();
    }
}

void SchemaSamples::Keep(const std::string& stdoutText) const
{
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string stem = (std::filesystem::path(folder_) / UniqueStem()).string();
    if (json_) WriteFile(stem + (report_ ? ".report.json" : ".output.jsonl"), stdoutText);
    if (report_) return;
    off_t size = 0;
    if (logPath_.empty() || !IsRegularFile(logPath_, size)) return;
    std::ifstream in(logPath_, std::ios::binary);
    if (!in) return;
    in.seekg(logSizeAtStart_);
    WriteFile(stem + ".records.jsonl", std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace norvane::test
