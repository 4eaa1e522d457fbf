#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// A file opened for appending, where every Append is one write reaching the
// disk (fsync) before it returns. One file per OS.
class RunLogFile {
public:
    RunLogFile() = default;
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    // Creates the file when missing. False with the system's reason in `error`.
    bool Open(const std::string& path, std::string& error);
    // Appends `text` in one write and syncs it to disk.
    bool Append(const std::string& text, std::string& error);
    bool IsOpen() const;
    void Close();

private:
    intptr_t handle_ = -1;
};

}  // namespace norvane
