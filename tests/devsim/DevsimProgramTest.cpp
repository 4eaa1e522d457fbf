#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "devsim/SimConfig.h"
#include "tests/devsim/MiniJson.h"
#include "tests/devsim/PtyClient.h"

extern char** environ;

namespace norvane::devsim_test {
namespace {

namespace fs = std::filesystem;

// norvane-devsim as a child process with its stdout on a pipe.
class DevsimProcess {
public:
    explicit DevsimProcess(std::vector<std::string> args) {
        args.insert(args.begin(), NORVANE_DEVSIM_PROGRAM);
        int fds[2];
        // On failure pid_ and out_ stay -1, so Started() is false and the destructor has nothing
        // to do.
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        // The pointers lead into args, which must not change until posix_spawn has returned.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's own write end closed, reading reports the end of output once the child
        // is gone instead of blocking.
        out_ = fds[0];
    }
    ~DevsimProcess() {
        // A pid of -1 would make kill signal every process it may reach, and a pid already reaped
        // by WaitExit may belong to another process by now.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The first line of stdout (the slave path), without its newline.
    std::string FirstLine() {
        // Reads byte by byte so that nothing behind the newline is consumed. Output that ends
        // early gives what came so far, perhaps nothing.
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    // Exit status, or -1 when the process did not end within timeoutMs.
    int WaitExit(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child killed by a signal gives 128 plus the signal's number, such as 143 for
                // SIGTERM (15), so it cannot be taken for a normal exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Call only when Started() is true and before WaitExit has reaped the child.
    void Signal(int signal) { ::kill(pid_, signal); }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

class DevsimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart.
        dir_ = fs::temp_directory_path() / ("norvane-devsim-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

    static Bytes ReadFile(const std::string& path) {
        // A missing file gives no bytes, which the callers' size checks catch.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static double Member(const JsonObject& object, const std::string& key) {
        // A missing or non-numeric member gives -1, which no expected value in these tests equals.
        auto it = object.find(key);
        return it == object.end() ? -1 : it->second.Number().value_or(-1);
    }

    fs::path dir_;
};

TEST_F(DevsimProgram, OnceEndsAfterTheRunAndWritesEveryOutput) {
    const std::string link = PathOf("device");
    // A stale link of that name is replaced.
    fs::create_symlink("/nonexistent", link);
    DevsimProcess devsim({"--once", "--no-line-rate", "--model", "ZKM-420", "--link", link,
                          "--flash-out", PathOf("flash.bin"), "--ram-out", PathOf("ram.bin"),
                          "--summary-out", PathOf("summary.json")});
    ASSERT_TRUE(devsim.Started());
    const std::string slave = devsim.FirstLine();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(fs::read_symlink(link).string(), slave);

    const Bytes loader = Pattern(100, 0x05);
    const Bytes firmware = Pattern(64, 0x44);
    {
        // The client lives only in this block, so it is gone before the wait for the program's
        // end.
        PtyClient client(link);
        ASSERT_TRUE(client.IsOpen());
        for (const Bytes& frame : {kDebugOn, kReset, RamWriteFrame(0x0500, loader), kRunCode, kErase,
                                   FlashPair(0xBFF00, firmware)}) {
            ASSERT_EQ(client.Exchange(frame), kAccepted) << Hex(frame);
        }
        // 1000 bytes are over the 500 a block may hold. The block goes to the firmware's address,
        // so the comparison below would show if any of it were programmed.
        EXPECT_EQ(client.Exchange(FlashPair(0xBFF00, Pattern(1000, 0))), kRefused);
    }
    ASSERT_EQ(devsim.WaitExit(10000), 0);
    EXPECT_FALSE(fs::is_symlink(link));

    const Bytes flash = ReadFile(PathOf("flash.bin"));
    ASSERT_EQ(flash.size(), kSimFlashSizeBytes);
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 0x3FF00));
    // The 64 pattern bytes include no 0xFF, so everything outside them must be erased.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF),
              static_cast<long>(flash.size() - firmware.size()));
    const Bytes ram = ReadFile(PathOf("ram.bin"));
    ASSERT_EQ(ram.size(), kSimRamSizeBytes);
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), ram.begin() + 0x0500));

    const std::string json = [&] {
        std::ifstream in(PathOf("summary.json"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto document = JsonReader(json).ParseDocument();
    ASSERT_TRUE(document) << json;
    const JsonObject* summary = document->Object();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(std::get<std::string>(summary->at("model").value), "ZKM-420");
    EXPECT_EQ(Member(*summary, "accepted"), 6);
    EXPECT_EQ(Member(*summary, "refusals"), 1);
    EXPECT_EQ(Member(*summary, "ramBytesWritten"), 100);
    EXPECT_EQ(Member(*summary, "flashBytesWritten"), 64);
    const JsonObject* frames = summary->at("framesByKind").Object();
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(Member(*frames, "debug-on"), 1);
    // Counts the refused pair too, unlike flashBytesWritten above, which stays at the 64 accepted
    // bytes.
    EXPECT_EQ(Member(*frames, "flash-write"), 2);
}

TEST_F(DevsimProgram, TermSignalStopsItAndTheOutputsAreStillWritten) {
    DevsimProcess devsim({"--seed", "42", "--flash-out", PathOf("flash.bin"), "--summary-out",
                          PathOf("summary.json")});
    ASSERT_TRUE(devsim.Started());
    ASSERT_FALSE(devsim.FirstLine().empty());
    devsim.Signal(SIGTERM);
    ASSERT_EQ(devsim.WaitExit(5000), 0);
    const Bytes flash = ReadFile(PathOf("flash.bin"));
    ASSERT_EQ(flash.size(), kSimFlashSizeBytes);
    // Nothing erased it: the old firmware is still there.
    EXPECT_LT(std::count(flash.begin(), flash.end(), 0xFF), static_cast<long>(flash.size() / 10));
    const std::string json = [&] {
        std::ifstream in(PathOf("summary.json"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto document = JsonReader(json).ParseDocument();
    ASSERT_TRUE(document && document->Object()) << json;
    EXPECT_EQ(Member(*document->Object(), "seed"), 42);
    // A real 0, since a missing member would read as -1.
    EXPECT_EQ(Member(*document->Object(), "bytesReceived"), 0);
}

// --serve-device: the device on a serial line that exists already (here the
// slave side of a pseudo-terminal the test made; in the real-kernel stage a
// USB gadget's /dev/ttyGS0). The test is the updater on the other end.
TEST_F(DevsimProgram, ServesAnExistingSerialDevice) {
    PtyClient updater("/dev/ptmx");
    ASSERT_TRUE(updater.IsOpen());
    char name[128] = {};
    ASSERT_EQ(::grantpt(updater.Fd()) | ::unlockpt(updater.Fd()) | ::ptsname_r(updater.Fd(), name, sizeof name), 0);
    DevsimProcess devsim({"--no-line-rate", "--serve-device", name, "--flash-out", PathOf("flash.bin")});
    ASSERT_TRUE(devsim.Started());
    // Printed once the line is open and raw.
    EXPECT_EQ(devsim.FirstLine(), name);

    const Bytes firmware = Pattern(64, 0x5A);
    for (const Bytes& frame : {kDebugOn, kReset, RamWriteFrame(0x0500, Pattern(100, 0x05)), kRunCode, kErase,
                               FlashPair(0xBFF00, firmware)}) {
        ASSERT_EQ(updater.Exchange(frame), kAccepted) << Hex(frame);
    }
    devsim.Signal(SIGTERM);
    ASSERT_EQ(devsim.WaitExit(5000), 0);
    const Bytes flash = ReadFile(PathOf("flash.bin"));
    ASSERT_EQ(flash.size(), kSimFlashSizeBytes);
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 0x3FF00));
}

TEST_F(DevsimProgram, ADeviceThatDoesNotOpenEndsWithItsName) {
    DevsimProcess devsim({"--serve-device", PathOf("no-such-tty")});
    ASSERT_TRUE(devsim.Started());
    EXPECT_EQ(devsim.WaitExit(5000), 1);
    EXPECT_TRUE(devsim.FirstLine().empty());
}

TEST_F(DevsimProgram, BadOptionEndsWithUsageError) {
    DevsimProcess devsim({"--refuse", "nonsense"});
    ASSERT_TRUE(devsim.Started());
    EXPECT_EQ(devsim.WaitExit(5000), 2);
}

}  // namespace
}  // namespace norvane::devsim_test
