/*
 * Runs PtySimulator on a real pseudo-terminal and talks to it through PtyClient. The usual path is
 * to configure, Start, open SlavePath and exchange frames in device order, then look at the RAM
 * and flash copies, the summary or the run state. A run is seen to end when the client closes,
 * when the device unplugs itself and when Stop is called.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>

#include "common/Exception.h"
#include "devsim/PtySimulator.h"
#include "tests/devsim/PtyClient.h"

namespace norvane::devsim_test {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the line-rate pacing on but holds the erase to 5 ms, so tests that need an erase stay
// short.
SimConfig QuickLineRateConfig() {
    SimConfig config;
    config.lineRate = true;
    config.eraseMs = 5;
    return config;
}

TEST(PtySimulator, ServesAWholeRunAndNoticesTheClientLeaving) {
    PtySimulator simulator(QuickLineRateConfig());
    simulator.Start();
    ASSERT_EQ(simulator.SlavePath().rfind("/dev/pts/", 0), 0u) << simulator.SlavePath();

    PtyClient client(simulator.SlavePath());
    ASSERT_TRUE(client.IsOpen());
    const Bytes loader = Pattern(250, 0x21);
    const Bytes firmware = Pattern(500, 0x37);
    // The order matters: these steps bring the device to the point where it takes flash blocks.
    // ASSERT stops at the first refusal, since later replies would mean nothing.
    for (const Bytes& frame : {kDebugOn, kReset, RamWriteFrame(0x0500, loader), kRunCode, kErase}) {
        ASSERT_EQ(client.Exchange(frame), kAccepted) << Hex(frame);
    }
    // FlashWrite frame and data block as two writes, one reply.
    ASSERT_TRUE(client.Write(kFlashWrite));
    EXPECT_EQ(client.Exchange(FlashBlock(0x80200, firmware)), kAccepted);
    EXPECT_EQ(client.Exchange(Concat(kFlashWrite, kEmptyFlashBlock)), kAccepted);
    // The empty block is accepted but does not end the run; closing the client does.
    EXPECT_FALSE(simulator.RunEnded());
    client.Close();
    EXPECT_TRUE(simulator.WaitForRunEnd(5000));

    const auto ram = simulator.Ram();
    ASSERT_EQ(ram.size(), kSimRamSizeBytes);
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), ram.begin() + 0x0500));
    const auto flash = simulator.Flash();
    ASSERT_EQ(flash.size(), kSimFlashSizeBytes);
    // Flash is indexed from address 0x80000, so the block sent to 0x80200 starts at index 0x200.
    // The byte before it must still hold the erased value 0xFF.
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 0x200));
    EXPECT_EQ(flash[0x1FF], 0xFF);
    const SimSummary summary = simulator.Summary();
    // Five setup frames plus two FlashWrite pairs make 7. A pair counts once, even when its frame
    // and block arrive in separate writes, and the empty block adds nothing to the 500 bytes.
    EXPECT_EQ(summary.accepted, 7u);
    EXPECT_EQ(summary.Frames(CommandKind::FlashWrite), 2u);
    EXPECT_EQ(summary.flashBytesWritten, 500u);
    EXPECT_GT(summary.activeMs, 0u);
}

TEST(PtySimulator, SlaveSideIsRawBeforeTheClientSetsItUp) {
    PtySimulator simulator(SimConfig{});
    simulator.Start();
    PtyClient client(simulator.SlavePath());
    ASSERT_TRUE(client.IsOpen());
    termios settings{};
    ASSERT_EQ(::tcgetattr(client.Fd(), &settings), 0);
    // The local and input flags act on what the device sends to the client: ECHO, for one, would
    // return its replies to it as input. OPOST acts on what the client writes, where it could turn
    // 0x0A into 0x0D 0x0A.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);

    // Bytes a cooked terminal would translate or act on arrive untouched.
    const Bytes touchy = {0x0D, 0x0A, 0x03, 0x04, 0x11, 0x13, 0x1A, 0x7F, 0xFF};
    ASSERT_EQ(client.Exchange(kDebugOn), kAccepted);
    ASSERT_EQ(client.Exchange(kReset), kAccepted);
    ASSERT_EQ(client.Exchange(RamWriteFrame(0x2000, touchy)), kAccepted);
    const auto ram = simulator.Ram();
    EXPECT_TRUE(std::equal(touchy.begin(), touchy.end(), ram.begin() + 0x2000));
}

// A frame of N bytes takes N / 11520 s to arrive at 115200 baud 8N1; its reply
// cannot begin to show earlier. Only the lower bound is checked.
TEST(PtySimulator, LineRateAnswersNoEarlierThanTheFrameTakesToArrive) {
    SimConfig config;
    // With every processing delay at zero, only the pacing of the line can hold a reply back.
    config.lineRate = true;
    config.commandMs = 0;
    config.ramWriteMs = 0;
    config.eraseMs = 0;
    config.flashBlockMs = 0;
    PtySimulator simulator(config);
    simulator.Start();
    PtyClient client(simulator.SlavePath());
    ASSERT_TRUE(client.IsOpen());

    const std::vector<Bytes> frames = {
        kDebugOn, kReset, RamWriteFrame(0x0500, Pattern(250, 1)), kRunCode, kErase,
        FlashPair(0x80000, Pattern(500, 2)),
    };
    for (const Bytes& frame : frames) {
        // The clock is read before the write, so the measured time covers the whole transfer.
        const auto sent = Clock::now();
        ASSERT_TRUE(client.Write(frame));
        // Only the first reply byte is timed. The other two are read after the check, which also
        // empties the line before the next frame.
        const Bytes first = client.Read(1, 3000);
        const auto answered = Clock::now();
        ASSERT_EQ(first, Bytes{0x03}) << Hex(frame);
        // Multiplying first keeps the precision: 1152 bytes give 100,000,000 ns, or 100 ms. The
        // division rounds down, so the bound is never stricter than the true time.
        const auto lowerBound = std::chrono::nanoseconds(frame.size() * 1'000'000'000ull / 11520);
        EXPECT_GE(answered - sent, lowerBound) << frame.size() << " bytes";
        ASSERT_EQ(client.Read(2, 3000), (Bytes{0x0C, 0xF1}));
    }
}

TEST(PtySimulator, UnpluggedDeviceClosesTheLineAndEndsTheRun) {
    SimConfig config;
    config.lineRate = false;
    config.faults.unplugAt = ParseCommandSelector("reset");
    PtySimulator simulator(config);
    simulator.Start();
    PtyClient client(simulator.SlavePath());
    ASSERT_EQ(client.Exchange(kDebugOn), kAccepted);
    ASSERT_TRUE(client.Write(kReset));
    // An empty result alone could also be a timeout, so HungUp is checked as well.
    EXPECT_EQ(client.Read(3, 3000), Bytes{});
    EXPECT_TRUE(client.HungUp());
    EXPECT_TRUE(simulator.WaitForRunEnd(3000));
    EXPECT_TRUE(simulator.Summary().unplugged);
}

TEST(PtySimulator, ANewClientFindsTheDeviceAsTheLastOneLeftIt) {
    PtySimulator simulator(QuickLineRateConfig());
    simulator.Start();
    {
        PtyClient first(simulator.SlavePath());
        for (const Bytes& frame : PreludeToFlash()) ASSERT_EQ(first.Exchange(frame), kAccepted);
    }
    // The first client's run must be over before the second opens the line, or both would fall
    // into the same run.
    ASSERT_TRUE(simulator.WaitForRunEnd(3000));
    PtyClient second(simulator.SlavePath());
    ASSERT_TRUE(second.IsOpen());
    // No setup frames are sent here. The block is accepted because the running loader and the
    // erased flash outlive the first client.
    EXPECT_EQ(second.Exchange(FlashPair(0x80010, {0x5A})), kAccepted);
    EXPECT_EQ(simulator.Flash()[0x10], 0x5A);
}

TEST(PtySimulator, StopsPromptlyWithoutEverHavingAClient) {
    PtySimulator simulator(SimConfig{});
    simulator.Start();
    EXPECT_THROW(simulator.Start(), Exception);
    EXPECT_FALSE(simulator.WaitForRunEnd(30));
    const auto before = Clock::now();
    simulator.Stop();
    // The bound is loose enough for a busy machine, yet fails if Stop waits for a client that
    // never comes.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(simulator.RunEnded());
    simulator.Stop();
}

}  // namespace
}  // namespace norvane::devsim_test
