/*
 * Opens a pseudo-terminal pair and moves bytes through its master side, with time limits on the
 * waits for input. Setup and send failures throw, while the two waiting methods report a timeout
 * through their result: WaitForInput gives false and Receive gives a shorter string. A separate
 * helper counts this process's descriptors, so that counts taken before and after can be compared.
 */
#include "tests/support/PtyPair.h"

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace norvane::test {

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // A program started by the test must not inherit either end: a master copy held there would
    // keep the terminal from hanging up when CloseMaster runs.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
}

void PtyPair::CloseMaster()
{
    // The destructor calls this again after a test's own hang-up, so the -1 mark keeps the
    // descriptor from being closed twice.
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

PtyPair::~PtyPair()
{
    close(slave_);
    CloseMaster();
}

void PtyPair::Send(const void* bytes, size_t count)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t result = write(master_, data, count);
        if (result <= 0) {
            throw std::runtime_error("write to master failed");
        }
        data += result;
        count -= static_cast<size_t>(result);
    }
}

bool PtyPair::WaitForInput(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int queued = 0;
        // FIONREAD only counts the queued bytes and takes none, so the line under test can still
        // read them.
        if (ioctl(slave_, FIONREAD, &queued) == 0 && queued >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string PtyPair::Receive(size_t count, int waitMs)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waitFor{master_, POLLIN, 0};
        if (poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        // Never asks for more than is still missing, so bytes beyond `count` stay queued for the
        // next Receive.
        const size_t want = count - received.size() < sizeof buffer ? count - received.size() : sizeof buffer;
        const ssize_t result = read(master_, buffer, want);
        if (result <= 0) {
            break;
        }
        received.append(buffer, static_cast<size_t>(result));
    }
    return received;
}

int OpenDescriptorCount()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    while (readdir(dir) != nullptr) {
        ++count;
    }
    closedir(dir);
    return count;  // includes ".", ".." and the directory's own descriptor, the same every time
}

}  // namespace norvane::test
