// The Windows port's wait for input on a COM port whose far end is
// tests/support/line_peer.py (under Wine, a pseudo-terminal); skipped when no
// peer runs. Real time: only orders and generous bounds are checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/PortBackend.h"
#include "serial/PortOpenError.h"
#include "serial/USerIO.h"
#include "tests/support/PeerComPort.h"
#include "tests/support/PeerPortTest.h"

namespace norvane {
namespace {

using test::PeerHangsUpAfter;
using test::PeerPortTest;
using test::PeerSendsAfter;

constexpr int32_t kLineRate = 115200;
// A byte takes 33 ms on the wire here: long enough to see the backend wait
// for the rest of a frame.
constexpr int32_t kSlowRate = 300;
constexpr uint32_t kLongWaitMs = 5000;
// What "at once" and "well before the limit" allow for a loaded machine.
constexpr DWORD kPromptMs = 250;
constexpr DWORD kEarlyMs = 2500;

std::vector<uint8_t> operator+(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Counts milliseconds from its making, on the clock the line uses (under
// Wine GetTickCount moves in coarser steps).
class Stopwatch {
public:
    DWORD ElapsedMs() const { return timeGetTime() - start_; }

private:
    DWORD start_ = timeGetTime();
};

// The backend on its own, as USerIO drives it.
class Win32PortWait : public PeerPortTest {
protected:
    void Open(int32_t baudRate)
    {
        ASSERT_TRUE(test::OpenWithRetries([&] { return port_->Open(name_, baudRate); }))
            << name_ << " did not open: " << DescribePortOpenFailure(port_->LastOpenFailure());
        // The line outlives the port's handles: nothing an earlier test left
        // unread may look like this test's input.
        uint8_t byte = 0;
        while (port_->ReadByte(byte) == 1) {
        }
    }

    void Tell(const std::vector<uint8_t>& command)
    {
        ASSERT_EQ(port_->Write(command.data(), static_cast<int32_t>(command.size()), kLongWaitMs),
                  static_cast<int32_t>(command.size()));
    }

    // Whatever the port gives within `limitMs`, in arrival order.
    std::vector<uint8_t> ReadFor(DWORD limitMs, size_t count)
    {
        std::vector<uint8_t> got;
        const Stopwatch watch;
        while (got.size() < count && watch.ElapsedMs() < limitMs) {
            uint8_t byte = 0;
            const int32_t result = port_->ReadByte(byte);
            if (result == 1) {
                got.push_back(byte);
            } else if (result < 0) {
                break;
            } else {
                Sleep(1);
            }
        }
        return got;
    }

    std::unique_ptr<PortBackend> port_ = MakePlatformPortBackend();
};

TEST_F(Win32PortWait, FirstByteEndsTheWaitAndComesFirstFromTheNextReads)
{
    Open(kLineRate);
    Tell(PeerSendsAfter(100, {0x03, 0x0C, 0xF1}));
    const Stopwatch watch;
    EXPECT_EQ(port_->WaitReadable(kLongWaitMs, 1), PortReadiness::Readable);
    const DWORD waitedMs = watch.ElapsedMs();
    EXPECT_GE(waitedMs, 90u);
    EXPECT_LT(waitedMs, kEarlyMs) << "the wait ran on after the bytes came";
    EXPECT_EQ(ReadFor(kEarlyMs, 3), (std::vector<uint8_t>{0x03, 0x0C, 0xF1}));
}

TEST_F(Win32PortWait, QuietLineTimesOutAtTheLimitAndReadsThenStillReturnAtOnce)
{
    Open(kLineRate);
    constexpr uint32_t kLimitMs = 500;
    const Stopwatch watch;
    EXPECT_EQ(port_->WaitReadable(kLimitMs, 1), PortReadiness::TimedOut);
    const DWORD waitedMs = watch.ElapsedMs();
    EXPECT_GE(waitedMs, kLimitMs - 10);
    EXPECT_LT(waitedMs, kLimitMs + kEarlyMs);
    // The wait's read time-outs are gone again: an empty port answers at once.
    const Stopwatch read;
    uint8_t byte = 0;
    EXPECT_EQ(port_->ReadByte(byte), 0);
    EXPECT_LT(read.ElapsedMs(), kPromptMs);
}

TEST_F(Win32PortWait, InputAlreadyQueuedEndsTheWaitAtOnce)
{
    Open(kLineRate);
    Tell(PeerSendsAfter(0, {0x5A}));
    ASSERT_EQ(port_->WaitReadable(kLongWaitMs, 1), PortReadiness::Readable);
    const Stopwatch watch;
    EXPECT_EQ(port_->WaitReadable(kLongWaitMs, 1), PortReadiness::Readable) << "the held byte is input";
    EXPECT_LT(watch.ElapsedMs(), kPromptMs);
    EXPECT_EQ(ReadFor(kEarlyMs, 1), std::vector<uint8_t>{0x5A});
}

TEST_F(Win32PortWait, WaitsOnForTheRestOfAFrameThatIsStillComing)
{
    Open(kSlowRate);
    Tell(PeerSendsAfter(0, {0x03}) + PeerSendsAfter(5, {0x0C, 0xF1}));
    EXPECT_EQ(port_->WaitReadable(kLongWaitMs, 3), PortReadiness::Readable);
    // All three are there when the wait ends: reads without waiting get them.
    std::vector<uint8_t> got;
    uint8_t byte = 0;
    while (port_->ReadByte(byte) == 1) {
        got.push_back(byte);
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0x03, 0x0C, 0xF1}));
}

TEST_F(Win32PortWait, AShorterFrameEndsTheWaitOnceTheLineIsQuiet)
{
    Open(kSlowRate);
    Tell(PeerSendsAfter(0, {0x02}));
    const Stopwatch watch;
    EXPECT_EQ(port_->WaitReadable(kLongWaitMs, 3), PortReadiness::Readable);
    // Two missing bytes take 67 ms at 300 baud; one look finds none came.
    EXPECT_LT(watch.ElapsedMs(), kEarlyMs) << "waited for bytes that never came until the limit";
    EXPECT_EQ(ReadFor(kEarlyMs, 1), std::vector<uint8_t>{0x02});
}

// Windows fails the waiting read at once; Wine reads the hung-up terminal as
// empty until the wait's time is up. Either way the wait says the port is
// gone, and every wait after it says so at once.
TEST_F(Win32PortWait, PortThatGoesAwayIsReportedGoneByTheEndOfTheWaitAndAtOnceAfter)
{
    Open(kLineRate);
    constexpr uint32_t kLimitMs = 1000;
    Tell(PeerHangsUpAfter(100));
    const Stopwatch watch;
    EXPECT_EQ(port_->WaitReadable(kLimitMs, 1), PortReadiness::HungUp);
    EXPECT_LT(watch.ElapsedMs(), kLimitMs + kEarlyMs);
    const Stopwatch again;
    EXPECT_EQ(port_->WaitReadable(kLongWaitMs, 1), PortReadiness::HungUp);
    EXPECT_LT(again.ElapsedMs(), kPromptMs);
    uint8_t byte = 0;
    EXPECT_LE(port_->ReadByte(byte), 0) << "a byte from a port that is gone";
}

// The line the engine uses, with the system clock.
class USerIOComPortWait : public PeerPortTest {
protected:
    void Open()
    {
        ASSERT_TRUE(test::OpenWithRetries([&] {
            try {
                line_ = std::make_unique<USerIO>(name_);
                return true;
            } catch (const PortOpenError&) {
                return false;
            }
        })) << name_ << " did not open";
        EXPECT_EQ(line_->Available(), 0u);
    }

    void Tell(const std::vector<uint8_t>& command)
    {
        ASSERT_EQ(line_->Write(command.data(), static_cast<int32_t>(command.size())),
                  static_cast<int32_t>(command.size()));
    }

    std::unique_ptr<USerIO> line_;
};

TEST_F(USerIOComPortWait, EndsWhenBytesArriveAndThePumpThenHasThem)
{
    Open();
    Tell(PeerSendsAfter(100, {0x03, 0x0C, 0xF1}));
    const Stopwatch watch;
    uint32_t available = 0;
    // A wait may end early; a caller waits again, as the engine does.
    while (available < 3 && watch.ElapsedMs() < 20000) {
        line_->WaitForInput(20000, 3 - available);
        available = line_->Available();
    }
    EXPECT_GE(watch.ElapsedMs(), 90u);
    EXPECT_LT(watch.ElapsedMs(), 10000u) << "the wait ran to its limit instead of ending with the bytes";
    uint8_t reply[3] = {};
    ASSERT_EQ(line_->Read(reply, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{0x03, 0x0C, 0xF1}));
}

TEST_F(USerIOComPortWait, HungUpLineIsNoReasonToReturnAtOnce)
{
    Open();
    Tell(PeerHangsUpAfter(0));
    const Stopwatch watch;
    // Three waits of 100 ms: a line that returned at once would make a spin.
    for (int i = 0; i < 3; ++i) {
        line_->WaitForInput(100, 1);
        EXPECT_EQ(line_->Available(), 0u);
    }
    EXPECT_GE(watch.ElapsedMs(), 3 * 95u);
}

}  // namespace
}  // namespace norvane
