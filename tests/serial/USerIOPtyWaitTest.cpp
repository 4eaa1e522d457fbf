// USerIO's wait for input on a real pseudo-terminal with the system clock.
// Real time: only orders and generous bounds are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/support/PtyPair.h"
#include "serial/PortBackend_posix.h"
#include "serial/USerIO.h"

namespace norvane {
namespace {

using test::PtyPair;
using SteadyClock = std::chrono::steady_clock;

double MillisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

TEST(USerIOPtyWait, EndsWhenBytesArriveAndThePumpThenHasThem)
{
    PtyPair pty;
    USerIO line(pty.SlavePath());
    EXPECT_EQ(line.Available(), 0u);
    const uint8_t reply[] = {0x03, 0x0C, 0xF1};
    std::thread device([&pty, &reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.Send(reply, sizeof reply);
    });
    const auto start = SteadyClock::now();
    uint32_t available = 0;
    // A wait may end early; a caller waits again, as the engine does.
    while (available < sizeof reply && MillisecondsSince(start) < 20000) {
        line.WaitForInput(20000, 3);
        available = line.Available();
    }
    const double waitedMs = MillisecondsSince(start);
    device.join();
    EXPECT_EQ(available, sizeof reply);
    EXPECT_GE(waitedMs, 90.0);
    EXPECT_LT(waitedMs, 10000.0) << "the wait ran to its limit instead of ending with the bytes";
}

TEST(USerIOPtyWait, QuietLineWaitsItsTime)
{
    PtyPair pty;
    USerIO line(pty.SlavePath());
    EXPECT_EQ(line.Available(), 0u);
    const auto start = SteadyClock::now();
    line.WaitForInput(100, 1);
    EXPECT_GE(MillisecondsSince(start), 95.0);
    EXPECT_EQ(line.Available(), 0u);
}

TEST(USerIOPtyWait, HungUpLineIsNoReasonToReturnAtOnce)
{
    PtyPair pty;
    USerIO line(pty.SlavePath());
    EXPECT_EQ(line.Available(), 0u);
    pty.CloseMaster();
    // Three waits of 100 ms: a line that returned at once would make a spin.
    const auto start = SteadyClock::now();
    for (int i = 0; i < 3; ++i) {
        line.WaitForInput(100, 1);
        EXPECT_EQ(line.Available(), 0u);
    }
    EXPECT_GE(MillisecondsSince(start), 3 * 95.0);
}

// At 300 baud a byte takes 33 ms on the wire, so the backend's wait for the
// rest of a frame is long enough to see from a test thread.
TEST(PosixPortWaitBytes, WaitsOnForTheRestOfAFrameThatIsStillComing)
{
    PtyPair pty;
    PosixPortBackend port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 300));
    const uint8_t first = 0x03;
    const uint8_t rest[] = {0x0C, 0xF1};
    pty.Send(&first, 1);
    std::thread device([&pty, &rest] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pty.Send(rest, sizeof rest);
    });
    EXPECT_EQ(port.WaitReadable(5000, 3), PortReadiness::Readable);
    device.join();
    uint8_t byte = 0;
    int got = 0;
    while (port.ReadByte(byte) == 1) {
        ++got;
    }
    EXPECT_EQ(got, 3) << "all three queued when the wait ended";
}

TEST(PosixPortWaitBytes, AShorterFrameEndsTheWaitOnceTheLineIsQuiet)
{
    PtyPair pty;
    PosixPortBackend port;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 300));
    const uint8_t only = 0x02;
    pty.Send(&only, 1);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.WaitReadable(5000, 3), PortReadiness::Readable);
    // Two missing bytes take 67 ms at 300 baud; one look finds none came.
    EXPECT_LT(MillisecondsSince(start), 2500.0) << "waited for bytes that never came until the limit";
}

}  // namespace
}  // namespace norvane
