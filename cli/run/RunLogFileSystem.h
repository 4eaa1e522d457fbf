#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane::logfile {

// The system calls under the run log's append policy (RunLogFile::Append),
// one file per OS. `handle` is RunLogFile's open handle.

enum class LockTry {
    Held,         // the file's lock is ours until Unlock
    Busy,         // another writer holds it: try again
    Unsupported,  // the file system has no locks: the record goes in unlocked
};
LockTry TryLock(intptr_t handle);
void Unlock(intptr_t handle);

// The file's size; false with the system's reason.
bool Size(intptr_t handle, uint64_t& size, std::string& error);
// The byte at `offset`; false when it cannot be read.
bool ReadByteAt(intptr_t handle, uint64_t offset, char& byte);
// Writes `text` at the end of the file; `written` counts what went in, also
// when it fails (then false with the reason).
bool WriteAtEnd(intptr_t handle, const std::string& text, size_t& written, std::string& error);
// Puts what was written on disk; a file system that cannot sync counts as
// done. False with the reason.
bool Sync(intptr_t handle, std::string& error);
// Cuts the file back to `size` and syncs, when it is `size + written` long
// (nobody appended after us); true when it was cut.
bool CutBack(intptr_t handle, uint64_t size, size_t written);

}  // namespace norvane::logfile
