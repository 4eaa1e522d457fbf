// Receiving and sending over a real pseudo-terminal with a hand-driven clock:
// the ring, the once-per-tick pump, the trace, and the write time-out.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PtyPair.h"
#include "tests/support/ManualClock.h"
#include "serial/USerIO.h"

namespace norvane {
namespace {

using test::PtyPair;

// Member order matters: the line is built from the terminal's path and the clock, so both must be
// constructed before it, and they are destroyed after it.
class USerIOPtyIoTest : public testing::Test {
protected:
    PtyPair pty;
    ManualClock clock{5000};
    USerIO line{pty.SlavePath(), clock};

    // The device sends `bytes`; once they have reached the terminal, the
    // clock moves one tick so the next query pumps them in.
    void Arrive(const std::vector<uint8_t>& bytes)
    {
        // Bytes from an earlier send may still wait in the terminal, so the wait below is for the
        // old and new count together.
        int queued = 0;
        ASSERT_EQ(ioctl(pty.Slave(), FIONREAD, &queued), 0);
        pty.Send(bytes.data(), bytes.size());
        ASSERT_TRUE(pty.WaitForInput(queued + static_cast<int>(bytes.size())));
        // Moved only after the bytes are there. A query made earlier in the new tick would use up
        // that tick's pump and miss them. The ASSERTs above leave only this helper, not the
        // calling test.
        clock.Advance(1);
    }

    // Bytes numbered from `first`, modulo 251. As 251 does not divide the ring's 8192, a slot gets
    // a different value on the next lap: position 0 holds 0 and position 8192 holds 160, so a
    // stale or overwritten byte shows.
    static std::vector<uint8_t> Pattern(size_t count, size_t first = 0)
    {
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<uint8_t>((first + i) % 251);
        }
        return bytes;
    }

    // Receives and consumes `count` bytes in pieces the terminal's input queue holds.
    void ConsumeThrough(size_t count)
    {
        // For 8190 bytes this makes three pieces of 2048 and one of 2046. Each is read completely
        // before the next arrives, so the ring must be empty at the start and is empty again at
        // the end.
        constexpr size_t kPieceBytes = 2048;
        std::vector<uint8_t> dest(kPieceBytes);
        for (size_t done = 0; done < count;) {
            const size_t piece = count - done < kPieceBytes ? count - done : kPieceBytes;
            Arrive(Pattern(piece, done));
            ASSERT_EQ(line.Available(), piece);
            ASSERT_EQ(line.Read(dest.data(), static_cast<uint32_t>(piece)), static_cast<int32_t>(piece));
            done += piece;
        }
    }
};

TEST_F(USerIOPtyIoTest, AllByteValuesPassUnchangedBothWays)
{
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);  // zero, XON/XOFF, CR/LF, ^C, 0xFF included
    Arrive(all);
    ASSERT_EQ(line.Available(), 256u);
    std::vector<uint8_t> got(256);
    ASSERT_EQ(line.Read(got.data(), 256), 256);
    EXPECT_EQ(got, all);

    std::vector<uint8_t> traced;
    // The bytes are copied inside the callback, so the test does not depend on how long the
    // pointer stays valid.
    line.OnWriteTrace = [&](const uint8_t* bytes, int32_t count) { traced.assign(bytes, bytes + count); };
    ASSERT_EQ(line.Write(all.data(), 256), 256);
    const std::string sent = pty.Receive(256);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.end()), all);
    EXPECT_EQ(traced, all);
}

TEST_F(USerIOPtyIoTest, NothingReceivedMeansNothingAvailable)
{
    EXPECT_EQ(line.Available(), 0u);
    // Preset to a nonzero value so that the last check shows the refused read cleared it.
    std::array<uint8_t, 1> dest{0xAA};
    EXPECT_EQ(line.Read(dest.data(), 0), 0);
    EXPECT_EQ(line.Read(dest.data(), 1), 0);
    EXPECT_EQ(dest[0], 0);
}

// Read gives all the bytes asked for or none. A refused read returns 0 and clears the destination,
// yet the two bytes stay in the ring and come out first once the third has arrived.
TEST_F(USerIOPtyIoTest, PartialReadIsRefusedZeroFilledAndKeepsTheBytes)
{
    Arrive({0x03, 0x0C});
    std::array<uint8_t, 3> dest{0xEE, 0xEE, 0xEE};
    EXPECT_EQ(line.Read(dest.data(), 3), 0);
    EXPECT_EQ(dest, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(line.Available(), 2u);

    Arrive({0xF1});
    EXPECT_EQ(line.Read(dest.data(), 3), 3);
    EXPECT_EQ(dest, (std::array<uint8_t, 3>{0x03, 0x0C, 0xF1}));
    EXPECT_EQ(line.Available(), 0u);
}

TEST_F(USerIOPtyIoTest, PeekConsumesNothingAndIsUncheckedModuloTheRing)
{
    Arrive({0x11, 0x22, 0x33});
    EXPECT_EQ(line.Peek(0), 0x11);
    EXPECT_EQ(line.Peek(2), 0x33);
    EXPECT_EQ(line.Peek(3), 0x00);  // never written since construction
    // Offsets wrap at the ring size, so 8192 is offset 0 again, and no check against the unread
    // count is made.
    EXPECT_EQ(line.Peek(8192), 0x11);
    EXPECT_EQ(line.Available(), 3u);

    std::array<uint8_t, 2> dest{};
    ASSERT_EQ(line.Read(dest.data(), 2), 2);
    // Reading moves the read position but does not erase. After two bytes it stands at slot 2, so
    // -1 reaches slot 1, which still holds 0x22.
    EXPECT_EQ(line.Peek(-1), 0x22);  // the byte before the read position
    EXPECT_EQ(line.Peek(-2), 0x11);
    EXPECT_EQ(line.Peek(0), 0x33);
    EXPECT_EQ(line.Peek(1), 0x00);
}

TEST_F(USerIOPtyIoTest, BytesStraddlingTheRingEndComeOutInArrivalOrder)
{
    // Leaves two slots before the end. The four bytes go to slots 8190, 8191, 0 and 1, which puts
    // the write index at 2 (8194 - 8192) and makes Peek(3) look at slot 1.
    ConsumeThrough(8190);
    ASSERT_EQ(line.RingReadIndex(), 8190u);
    Arrive({0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(line.Available(), 4u);
    EXPECT_EQ(line.RingWriteIndex(), 2u);
    EXPECT_EQ(line.Peek(3), 0xA3);
    std::array<uint8_t, 4> dest{};
    ASSERT_EQ(line.Read(dest.data(), 4), 4);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(line.RingReadIndex(), 2u);
    EXPECT_EQ(line.Available(), 0u);
}

TEST_F(USerIOPtyIoTest, FullRingKeepsEveryUnreadByteAndDrainsAfterARead)
{
    constexpr size_t kPieceBytes = 2048;
    for (size_t done = 0; done < 8192; done += kPieceBytes) {
        Arrive(Pattern(kPieceBytes, done));
        ASSERT_EQ(line.Available(), done + kPieceBytes);
    }
    Arrive(Pattern(10, 8192));  // no room: waits in the terminal
    EXPECT_EQ(line.Available(), 8192u);
    // Equal indexes are also what an empty ring has, so the two indexes alone cannot tell full
    // from empty.
    EXPECT_EQ(line.RingReadIndex(), line.RingWriteIndex());
    for (uint32_t i = 0; i < 8192; i += 997) {
        EXPECT_EQ(line.Peek(static_cast<int32_t>(i)), static_cast<uint8_t>(i % 251)) << i;
    }

    std::vector<uint8_t> dest(100);
    ASSERT_EQ(line.Read(dest.data(), 100), 100);
    EXPECT_EQ(dest, Pattern(100));
    // The query made while the ring was full already used this tick, so the ten waiting bytes can
    // only come in after the clock moves.
    clock.Advance(1);
    EXPECT_EQ(line.Available(), 8192u - 100u + 10u);
    // The last unread byte is at offset 8101. Counted from read index 100 that is slot 8201 - 8192
    // = 9, one of those just freed, and it must hold 8201 % 251 = 169.
    EXPECT_EQ(line.Peek(8092 + 9), static_cast<uint8_t>((8192 + 9) % 251));
}

// The first query in a tick fetches what the port has; later calls to Available, Peek or Read in
// that tick see only the ring. So the five-byte read is refused with three bytes buffered and
// succeeds one tick later.
TEST_F(USerIOPtyIoTest, PumpReachesThePortAtMostOncePerTick)
{
    Arrive({0x01, 0x02, 0x03});
    EXPECT_EQ(line.Available(), 3u);

    pty.Send("\x04\x05", 2);
    ASSERT_TRUE(pty.WaitForInput(2));
    EXPECT_EQ(line.Available(), 3u);  // same tick: the port is not asked
    EXPECT_EQ(line.Peek(3), 0x00);
    std::array<uint8_t, 5> dest{};
    EXPECT_EQ(line.Read(dest.data(), 5), 0);

    clock.Advance(1);
    EXPECT_EQ(line.Available(), 5u);
    EXPECT_EQ(line.Read(dest.data(), 5), 5);
    EXPECT_EQ(dest, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
}

TEST_F(USerIOPtyIoTest, PumpRunsAcrossTheClockWrap)
{
    // One step further the 32-bit count wraps to 0, below the 5000 the clock started at, so a new
    // tick cannot be recognised by being larger.
    clock.Set(UINT32_MAX);
    Arrive({0x42});  // the tick moves to 0
    EXPECT_EQ(line.Available(), 1u);
}

TEST_F(USerIOPtyIoTest, TraceShowsTheUnreadCountAndEachByte)
{
    std::vector<std::string> lines;
    line.OnTrace = [&](const char* text) { lines.emplace_back(text); };
    Arrive({0x01});
    EXPECT_EQ(line.Available(), 1u);
    EXPECT_TRUE(lines.empty()) << "trace is off by default";

    line.TraceEnabled = true;
    Arrive({0x02, 0xFF, 0x5A});
    EXPECT_EQ(line.Available(), 4u);
    // One call per byte, with the unread count before that byte was added. 0x01 was never read, so
    // 02 is shown with 1, ff with 2 and 5a with 3.
    EXPECT_EQ(lines, (std::vector<std::string>{"1 : 02, ", "2 : ff, ", "3 : 5a, "}));
}

// The device stops reading: fill the terminal's output with the test's own
// descriptor, then a write must give up after 150 ms + 1 ms per byte.
TEST_F(USerIOPtyIoTest, WriteGivesUpAtItsTimeOutWhenTheOtherSideStopsReading)
{
    const int flags = fcntl(pty.Slave(), F_GETFL);
    // A full terminal now makes write fail with EAGAIN. A blocking write would hang the loop
    // below, as nobody reads the other side.
    ASSERT_EQ(fcntl(pty.Slave(), F_SETFL, flags | O_NONBLOCK), 0);
    // The kernel moves written bytes on to the master asynchronously, which
    // frees room again; the terminal is full once a round after a pause takes nothing.
    std::vector<uint8_t> filler(4096, 0x55);
    int idleRounds = 0;
    // Two rounds in a row must take nothing, and a round that takes even one byte starts the count
    // again. The limit of 200 rounds with 30 ms pauses ends the loop after about six seconds if
    // the terminal never fills.
    for (int round = 0; round < 200 && idleRounds < 2; ++round) {
        size_t taken = 0;
        for (;;) {
            const ssize_t result = write(pty.Slave(), filler.data(), filler.size());
            if (result < 0) {
                ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
                break;
            }
            taken += static_cast<size_t>(result);
        }
        idleRounds = taken == 0 ? idleRounds + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_EQ(idleRounds, 2) << "the terminal kept taking bytes";

    constexpr int32_t kLength = 100;
    const uint32_t timeoutMs = line.WriteTimeoutMs(kLength);
    // 150 ms plus 100 bytes at 1 ms each.
    ASSERT_EQ(timeoutMs, 250u);
    std::vector<uint8_t> block(kLength, 0xAA);
    // Measured in real time, since nothing moves the manual clock during the write.
    const auto start = std::chrono::steady_clock::now();
    const int32_t written = line.Write(block.data(), kLength);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A timed-out write returns the count it got out, which may be 0 but not the full length.
    EXPECT_LT(written, kLength);
    EXPECT_GE(written, 0);
    // The lower bound shows that Write kept trying until its time-out instead of failing at once;
    // 5 ms are allowed for rounding, as the cast cuts off fractions.
    EXPECT_GE(elapsedMs, static_cast<long>(timeoutMs) - 5);
    EXPECT_LT(elapsedMs, static_cast<long>(timeoutMs) + 3000);  // generous on a loaded machine
}

}  // namespace
}  // namespace norvane
