#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

// Files the user names on the command line (a slots file, an exported image):
// only a regular file will do. Opened without blocking, so a FIFO with no
// writer or reader, a terminal or another device is refused at once instead
// of holding the program; `reason` then says what the path names.

enum class FileResult {
    Done,
    NotARegularFile,  // a directory, FIFO, device or socket: the user named the wrong thing
    Failed,           // it could not be opened, read or written
};

// Reads the whole file, at most `maxBytes` (more is an error).
FileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& reason);
// Creates or replaces the file with `bytes`.
FileResult WriteRegularFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace norvane
