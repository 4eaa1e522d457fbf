#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace norvane::test {

// A tiny tmpfs mounted on a folder of the test's, for a disk that is really
// full: its size limit holds for root too. Needs the right to mount (root);
// Available() says whether it could, Reason() why not.
class SmallTmpfs {
public:
    SmallTmpfs(const std::filesystem::path& where, size_t sizeBytes) : where_(where)
    {
        std::filesystem::create_directories(where_);
        const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
        if (mount("norvane-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            reason_ = std::string("cannot mount a small tmpfs (") + std::strerror(errno) +
                      "): run the tests as root to check the full disk";
        }
    }
    ~SmallTmpfs()
    {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Available() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::filesystem::path& Path() const { return where_; }

    // Fills every free block with a file of its own (`name`), so that the
    // next write that needs a new block fails. True when the disk is full.
    bool Fill(const std::string& name) const
    {
        const int fd = open((where_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const char block[512] = {};
        ssize_t written = 0;
        do {
            written = write(fd, block, sizeof block);
        } while (written > 0);
        const bool full = written < 0 && errno == ENOSPC;
        close(fd);
        return full;
    }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace norvane::test
