// USerIO's wait for input over an in-memory port that reports a chosen
// readiness: when the wait returns at once, when it sleeps to the next tick,
// and when it sleeps the whole time so a waiting caller cannot spin.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "FakePortBackend.h"
#include "tests/support/ManualClock.h"
#include "serial/USerIO.h"

namespace norvane {
namespace {

using test::FakePortBackend;

constexpr uint32_t kWaitMs = 50;

struct WaitCase {
    const char* name;
    PortReadiness readiness;
    bool bytesQueued;             // the port really has input
    uint32_t firstWaitMs;         // how far the first wait moves the clock
    uint32_t secondWaitMs;        // and the second, after a pump in between
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// A line over the fake port on a hand-driven clock; every wait of the port
// reports `readiness`.
struct LineOverFakePort {
    explicit LineOverFakePort(PortReadiness readiness) : line("/dev/ttyFAKE0", clock, MakePort(readiness)) {}

    ManualClock clock{1000};
    FakePortBackend* port = nullptr;
    USerIO line;

private:
    std::unique_ptr<FakePortBackend> MakePort(PortReadiness readiness)
    {
        auto backend = std::make_unique<FakePortBackend>();
        backend->readiness = readiness;
        port = backend.get();
        return backend;
    }
};

class USerIOWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(USerIOWait, MovesTheClockOnlyAsFarAsTheLineCalls)
{
    const WaitCase& c = GetParam();
    LineOverFakePort fake(c.readiness);
    EXPECT_EQ(fake.line.Available(), 0u);  // this tick's pump has run
    if (c.bytesQueued) {
        fake.port->incoming = {0x03, 0x0C};
    }

    const uint32_t before = fake.clock.NowMs();
    fake.line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(fake.clock.NowMs() - before, c.firstWaitMs);
    EXPECT_EQ(fake.line.Available(), c.bytesQueued ? 2u : 0u) << "the pump after the wait takes what came";
    const uint32_t middle = fake.clock.NowMs();
    fake.line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(fake.clock.NowMs() - middle, c.secondWaitMs);
}

INSTANTIATE_TEST_SUITE_P(
    Readiness, USerIOWait,
    ::testing::Values(
        // A port that cannot wait: the caller polls, as before.
        WaitCase{"Unsupported", PortReadiness::Unsupported, false, 0, 0},
        // The backend itself spent the time (this fake does not).
        WaitCase{"TimedOut", PortReadiness::TimedOut, false, 0, 0},
        // Input within this tick: on to the next tick so the pump reads it.
        // The second report is believed again: the pump in between got bytes.
        WaitCase{"ReadableWithInput", PortReadiness::Readable, true, 1, 1},
        // Input reported that the pump then does not find: the next wait
        // sleeps to the next tick instead of returning at once for ever, and
        // not its whole time, which would miss a reply that comes meanwhile.
        WaitCase{"ReadableWithoutInput", PortReadiness::Readable, false, 1, 1},
        // A hung-up line with nothing to read: sleep the whole time, every time.
        WaitCase{"HungUp", PortReadiness::HungUp, false, kWaitMs, kWaitMs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(USerIOWaitPhantom, ADriverReportingInputThatIsNotThereIsPolledOnceATick)
{
    LineOverFakePort fake(PortReadiness::Readable);  // always, bytes or not
    EXPECT_EQ(fake.line.Available(), 0u);
    for (int pass = 0; pass < 5; ++pass) {
        const uint32_t before = fake.clock.NowMs();
        fake.line.WaitForInput(kWaitMs, 1);
        EXPECT_EQ(fake.clock.NowMs() - before, 1u) << "pass " << pass << ": neither a spin nor the whole wait";
        EXPECT_EQ(fake.line.Available(), 0u);
    }
    fake.port->incoming = {0x03, 0x0C, 0xF1};  // the real reply
    fake.line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(fake.line.Available(), 3u) << "read at the next tick";
}

TEST(USerIOWaitBytes, TheBackendHearsHowMuchInputTheCallerCanUse)
{
    LineOverFakePort fake(PortReadiness::TimedOut);
    fake.line.WaitForInput(kWaitMs, 3);
    EXPECT_EQ(fake.port->lastBytesWanted, 3u);
    fake.line.WaitForInput(kWaitMs, 0);
    EXPECT_EQ(fake.port->lastBytesWanted, 1u) << "at least one byte";
}

TEST(USerIOWaitClosed, ClosedLineSleepsTheWholeWait)
{
    LineOverFakePort fake(PortReadiness::Readable);
    fake.line.Close();
    fake.line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(fake.clock.NowMs(), 1000u + kWaitMs);
    EXPECT_EQ(fake.port->waitCalls, 0);
}

}  // namespace
}  // namespace norvane
