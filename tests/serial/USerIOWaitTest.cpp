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

class USerIOWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(USerIOWait, MovesTheClockOnlyAsFarAsTheLineCalls)
{
    const WaitCase& c = GetParam();
    ManualClock clock{1000};
    auto backend = std::make_unique<FakePortBackend>();
    FakePortBackend* port = backend.get();
    port->readiness = c.readiness;
    USerIO line("/dev/ttyFAKE0", clock, std::move(backend));
    EXPECT_EQ(line.Available(), 0u);  // this tick's pump has run
    if (c.bytesQueued) {
        port->incoming = {0x03, 0x0C};
    }

    const uint32_t before = clock.NowMs();
    line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(clock.NowMs() - before, c.firstWaitMs);
    EXPECT_EQ(line.Available(), c.bytesQueued ? 2u : 0u) << "the pump after the wait takes what came";
    const uint32_t middle = clock.NowMs();
    line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(clock.NowMs() - middle, c.secondWaitMs);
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
    ManualClock clock{1000};
    auto backend = std::make_unique<FakePortBackend>();
    FakePortBackend* port = backend.get();
    port->readiness = PortReadiness::Readable;  // always, bytes or not
    USerIO line("/dev/ttyFAKE0", clock, std::move(backend));
    EXPECT_EQ(line.Available(), 0u);
    for (int pass = 0; pass < 5; ++pass) {
        const uint32_t before = clock.NowMs();
        line.WaitForInput(kWaitMs, 1);
        EXPECT_EQ(clock.NowMs() - before, 1u) << "pass " << pass << ": neither a spin nor the whole wait";
        EXPECT_EQ(line.Available(), 0u);
    }
    port->incoming = {0x03, 0x0C, 0xF1};  // the real reply
    line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(line.Available(), 3u) << "read at the next tick";
}

TEST(USerIOWaitBytes, TheBackendHearsHowMuchInputTheCallerCanUse)
{
    ManualClock clock{1000};
    auto backend = std::make_unique<FakePortBackend>();
    FakePortBackend* port = backend.get();
    port->readiness = PortReadiness::TimedOut;
    USerIO line("/dev/ttyFAKE0", clock, std::move(backend));
    line.WaitForInput(kWaitMs, 3);
    EXPECT_EQ(port->lastBytesWanted, 3u);
    line.WaitForInput(kWaitMs, 0);
    EXPECT_EQ(port->lastBytesWanted, 1u) << "at least one byte";
}

TEST(USerIOWaitClosed, ClosedLineSleepsTheWholeWait)
{
    ManualClock clock{1000};
    auto backend = std::make_unique<FakePortBackend>();
    FakePortBackend* port = backend.get();
    port->readiness = PortReadiness::Readable;
    USerIO line("/dev/ttyFAKE0", clock, std::move(backend));
    line.Close();
    line.WaitForInput(kWaitMs, 1);
    EXPECT_EQ(clock.NowMs(), 1000u + kWaitMs);
    EXPECT_EQ(port->waitCalls, 0);
}

}  // namespace
}  // namespace norvane
