// Lock files of terminal programs that take no exclusive hold of a port
// (minicom, cu): a live holder's lock makes the port busy before it is
// opened, a dead holder's lock is stale and ignored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/PortBackend_posix.h"
#include "serial/UucpLock.h"
#include "tests/support/PtyPair.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::PtyPair;

class UucpLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norvane-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        lockDir_ = pattern;
    }
    void TearDown() override { fs::remove_all(lockDir_); }

    // The HDB form: ten characters, the PID right-aligned, and a line break.
    void WriteLock(const std::string& name, int pid)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", pid);
        std::ofstream(lockDir_ / ("LCK.." + name)) << text;
    }

    static std::string LockName(const PtyPair& pty) { return fs::path(pty.SlavePath()).filename().string(); }

    // A PID that was used a moment ago and is free now.
    static int DeadPid()
    {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return static_cast<int>(child);
    }

    fs::path lockDir_;
};

TEST_F(UucpLockTest, LiveHoldersLockMakesThePortBusyAndNamesTheHolder)
{
    PtyPair pty;
    // The test's parent (ctest, a shell) is alive and not this process.
    const int holder = static_cast<int>(getppid());
    WriteLock(LockName(pty), holder);

    const UucpLockHolder found = FindUucpLockHolder(pty.SlavePath(), lockDir_.string(), static_cast<int>(getpid()));
    ASSERT_TRUE(found.held);
    EXPECT_EQ(found.pid, holder);
    EXPECT_EQ(found.lockFile, (lockDir_ / ("LCK.." + LockName(pty))).string());
    EXPECT_EQ(DescribeUucpLock(found).rfind("locked by PID " + std::to_string(holder), 0), 0u);

    PosixPortBackend backend(kSystemSysfsRoot, lockDir_.string());
    EXPECT_FALSE(backend.Open(pty.SlavePath(), 115200));
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_EQ(backend.LastOpenFailure(), PortOpenFailure::Busy);
    EXPECT_NE(backend.LastOpenFailureText().find("locked by PID " + std::to_string(holder)), std::string::npos)
        << backend.LastOpenFailureText();
}

TEST_F(UucpLockTest, StaleLocksAreIgnored)
{
    PtyPair pty;
    const std::string name = LockName(pty);
    // A dead PID, this process's own, and a file that holds no PID.
    for (const std::string& content : {std::to_string(DeadPid()), std::to_string(getpid()), std::string("junk")}) {
        std::ofstream(lockDir_ / ("LCK.." + name)) << content << "\n";
        EXPECT_FALSE(FindUucpLockHolder(pty.SlavePath(), lockDir_.string(), static_cast<int>(getpid())).held)
            << content;
        PosixPortBackend backend(kSystemSysfsRoot, lockDir_.string());
        EXPECT_TRUE(backend.Open(pty.SlavePath(), 115200)) << content;
    }
}

// The old binary form, and a lock under the name of the device a link points to.
TEST_F(UucpLockTest, BinaryPidAndLinkedDeviceAreFound)
{
    PtyPair pty;
    const int holder = static_cast<int>(getppid());
    std::ofstream(lockDir_ / ("LCK.." + LockName(pty)), std::ios::binary)
        .write(reinterpret_cast<const char*>(&holder), sizeof holder);
    const fs::path link = lockDir_ / "norvane-zks310";
    fs::create_symlink(pty.SlavePath(), link);
    const UucpLockHolder found = FindUucpLockHolder(link.string(), lockDir_.string(), static_cast<int>(getpid()));
    EXPECT_TRUE(found.held);
    EXPECT_EQ(found.pid, holder);
}

}  // namespace
}  // namespace norvane
