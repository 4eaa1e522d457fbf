#include "cli/report/LineSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace norvane {

namespace {

constexpr size_t kChunk = 1 << 20;       // read this much at a time
constexpr size_t kLongestLine = 16 << 20;  // a line longer than this is not a record: cut

gzFile File(void* file) { return static_cast<gzFile>(file); }

}  // namespace

LineSource::~LineSource()
{
    if (file_ != nullptr) gzclose(File(file_));
}

bool LineSource::Open(const std::string& path, std::string& error)
{
    const bool standardInput = path == "-";
    path_ = standardInput ? "standard input" : path;
    const int fd = standardInput ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    file_ = gzdopen(fd, "rb");
    if (file_ == nullptr) {
        close(fd);
        error = "cannot read " + path_ + ": out of memory";
        return false;
    }
    gzbuffer(File(file_), 256 * 1024);
    return true;
}

bool LineSource::ForEachLine(const std::function<void(std::string_view, uint64_t)>& line, std::string& error)
{
    buffer_.resize(kChunk + padding_);
    size_t held = 0;  // bytes of an unfinished line at the buffer's start
    uint64_t number = 0;
    bool skipping = false;  // inside a line longer than kLongestLine
    for (;;) {
        if (buffer_.size() < held + kChunk + padding_) buffer_.resize(held + kChunk + padding_);
        const int got = gzread(File(file_), buffer_.data() + held, static_cast<unsigned>(kChunk));
        if (got < 0) {
            int code = 0;
            const char* message = gzerror(File(file_), &code);
            error = "cannot read " + path_ + ": " + (code == Z_ERRNO ? std::strerror(errno) : message);
            return false;
        }
        if (got == 0) break;
        const char* data = buffer_.data();
        const size_t end = held + static_cast<size_t>(got);
        size_t from = 0;
        size_t scan = held;
        while (const void* found = std::memchr(data + scan, '\n', end - scan)) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(found) - data);
            ++number;
            if (!skipping) line(std::string_view(data + from, at - from), number);
            skipping = false;
            from = at + 1;
            scan = from;
        }
        held = end - from;
        if (held > kLongestLine) {
            // Handed over cut, so it is counted as what it is: not a record.
            if (!skipping) line(std::string_view(data + from, held), number + 1);
            skipping = true;
            held = 0;
        }
        std::memmove(buffer_.data(), data + from, held);
    }
    // A .gz cut short reads as its end without an error from gzread.
    int code = 0;
    gzerror(File(file_), &code);
    if (code != Z_OK && code != Z_BUF_ERROR) {
        error = "cannot read " + path_ + ": " + gzerror(File(file_), &code);
        return false;
    }
    if (code == Z_BUF_ERROR) {
        error = path_ + " ends in the middle of its compressed data (a .gz cut short)";
        return false;
    }
    if (held > 0 && !skipping) tornLine_ = number + 1;
    return true;
}

}  // namespace norvane
