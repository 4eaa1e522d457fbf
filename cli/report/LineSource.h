#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// Reads a file of lines in pieces, never the whole file at once: a plain
// file, a .gz one (rotated logs; told by its content, not its name) or
// standard input ("-"). Each line is handed over without its line break and
// with at least `padding` readable bytes after it, as simdjson wants.
class LineSource {
public:
    explicit LineSource(size_t padding) : padding_(padding) {}
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // False with a message ("cannot open F: reason").
    bool Open(const std::string& path, std::string& error);

    // Calls `line(text, number)` for each line ended by a line break and
    // returns at the end of the input. A last line without a line break (a
    // record torn by a writer that stopped) is not handed over: TornLine()
    // tells its number. False with a message when reading failed part-way
    // (a truncated .gz): the lines before the fault were handed over.
    bool ForEachLine(const std::function<void(std::string_view, uint64_t)>& line, std::string& error);
    uint64_t TornLine() const { return tornLine_; }

private:
    size_t padding_;
    void* file_ = nullptr;  // gzFile
    std::string path_;
    std::vector<char> buffer_;
    uint64_t tornLine_ = 0;
};

}  // namespace norvane
