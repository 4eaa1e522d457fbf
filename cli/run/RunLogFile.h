#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// What a failed write left behind, added to its error text.
inline constexpr char kPartialRecordRemoved[] = "; the partial record was removed from the log";
inline constexpr char kPartialRecordLeft[] =
    "; a partial record is left at the log's end (the next record starts a new line)";

// How opening the run log went.
enum class RunLogOpen {
    Opened,
    NotAFile,  // a terminal, FIFO, socket or other device: the log must be a file
    Failed,    // the system refused (missing folder, permission, a directory)
};

// A regular file opened for appending, shared with other programs that append
// to it. Every Append is one record: whole at the end of the file and on disk
// (fsync) when it returns, or not there at all. The append policy is written
// once (RunLogFile.cpp) over the system calls of each OS (RunLogFileSystem.h);
// opening, with its checks of what the path names, is one file per OS.
class RunLogFile {
public:
    // How long Append waits for another writer's record to be finished.
    static constexpr uint32_t kLockWaitMs = 10000;

    RunLogFile() = default;
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    // Creates the file when missing. Never opens anything but a regular file,
    // and never blocks on what the path names (a FIFO without a reader, a
    // terminal). Anything else: the system's reason in `error`.
    RunLogOpen Open(const std::string& path, std::string& error);

    // Appends `text` (one record and its line break) while holding the
    // file's lock, which every norvane-flash appending to it takes: records
    // of two programs never interleave, whatever their length. A file whose
    // last line was left without a line break (a writer killed mid-record, a
    // full disk) gets one first, so the record starts a line of its own. A
    // write or sync that fails takes back what it wrote: no partial record
    // stays behind. False with the reason in `error`.
    bool Append(const std::string& text, std::string& error);
    bool IsOpen() const;
    void Close();

private:
    intptr_t handle_ = -1;
    bool readable_ = false;  // the end can be read back (to find a torn last line)
};

}  // namespace norvane
