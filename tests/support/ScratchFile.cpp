/*
 * Opens a binary read-write temporary file that disappears on close, through an exclusive create
 * in the temp folder on Windows and through the C library elsewhere.
 */
#include "tests/support/ScratchFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <string>
#endif

namespace norvane::test {

#ifdef _WIN32

std::FILE* OpenScratchFile()
{
    static std::atomic<unsigned> count{0};
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(folder) + "norvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(count++) + ".tmp";
        // _O_EXCL makes a taken name fail, so the loop goes on to the next count; _O_TEMPORARY
        // deletes the file with its last descriptor.
        const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                             _S_IREAD | _S_IWRITE);
        if (fd < 0) continue;
        std::FILE* file = _fdopen(fd, "w+b");
        // A successful _fdopen hands fd to the stream.
        if (file == nullptr) _close(fd);
        return file;
    }
    return nullptr;
}

#else

std::FILE* OpenScratchFile()
{
    return std::tmpfile();
}

#endif

}  // namespace norvane::test
