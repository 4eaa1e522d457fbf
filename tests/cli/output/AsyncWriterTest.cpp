// The terminal writer thread: a stopped reader never holds up the caller,
// text arrives whole and in order, and stale progress redraws are dropped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/output/AsyncWriter.h"

namespace norvane {
namespace {

// A pipe whose read end the test drains when it chooses.
class Pipe {
public:
    Pipe()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        read_ = fds[0];
        write_ = fdopen(fds[1], "w");
    }
    ~Pipe()
    {
        if (write_ != nullptr) std::fclose(write_);
        close(read_);
    }
    std::FILE* Out() { return write_; }
    void CloseWriteEnd()
    {
        std::fclose(write_);
        write_ = nullptr;
    }
    // Everything until the write end is closed.
    std::string ReadUntilEnd()
    {
        std::string all;
        char buffer[4096];
        for (ssize_t got; (got = read(read_, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(got));
        return all;
    }
    int ReadEnd() const { return read_; }

private:
    int read_ = -1;
    std::FILE* write_ = nullptr;
};

TEST(AsyncWriter, AStoppedReaderDoesNotHoldUpTheWriterAndNothingIsLostOrReordered)
{
    Pipe pipe;
    std::string expected;
    const std::string big(100000, 'x');  // more than a pipe holds
    std::string all;
    {
        AsyncWriter writer(pipe.Out());
        const auto start = std::chrono::steady_clock::now();
        writer.Write(big);
        expected += big;
        for (int i = 0; i < 1000; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            writer.Write(line);
            expected += line;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, 2000.0) << "Write waited for the reader";
        // Nobody reads yet: the writer thread is stuck in the pipe, the caller is not.
        std::thread reader([&] {
            std::string got;
            char buffer[4096];
            size_t want = expected.size();
            while (got.size() < want) {
                const ssize_t n = read(pipe.ReadEnd(), buffer, sizeof buffer);
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
            all = got;
        });
        writer.Drain();
        reader.join();
    }
    EXPECT_TRUE(all == expected) << "got " << all.size() << " bytes of " << expected.size();
}

TEST(AsyncWriter, AQueuedRedrawIsReplacedByTheNextOneOnly)
{
    Pipe pipe;
    const std::string big(100000, 'x');
    std::string all;
    std::thread reader;
    {
        AsyncWriter writer(pipe.Out());
        writer.Write(big);  // the writer is stuck on this until the reader starts
        writer.Write("\r10%", true);
        writer.Write("\r20%", true);
        writer.Write("\r30%", true);
        writer.Write("\nError: Timeout\n");
        writer.Write("\r40%", true);
        reader = std::thread([&] { all = pipe.ReadUntilEnd(); });
        writer.Drain();
    }
    // The writer is gone; closing the write end lets the reader finish.
    pipe.CloseWriteEnd();
    reader.join();
    ASSERT_GE(all.size(), big.size());
    EXPECT_EQ(all.substr(big.size()), "\r30%\nError: Timeout\n\r40%");
}

}  // namespace
}  // namespace norvane
