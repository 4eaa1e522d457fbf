// A port server on loopback that keeps sending Telnet commands and no data:
// every phase of opening and running ends at its own limit, and a cancel
// mid-flood is acted on within a cancel slice.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/Exception.h"
#include "protocol/KT_Comm.h"
#include "serial/PortOpenError.h"
#include "serial/Rfc2217PortBackend.h"
#include "serial/USerIO.h"
#include "tests/protocol/TestImage.h"
#include "tests/support/TelnetFloodServer.h"
#include "tests/support/TestTimeFactor.h"

namespace norvane {
namespace {

using test::Flood;
using test::FloodServer;

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Added to upper bounds only. It is a fixed allowance, while the cancel tests scale theirs by
// kTestTimeFactor.
constexpr auto kSlack = std::chrono::milliseconds(500);

struct OpenFloodCase {
    const char* name;
    Flood flood;
};

class Rfc2217OpenFlood : public ::testing::TestWithParam<OpenFloodCase> {};

TEST_P(Rfc2217OpenFlood, EndsAtTheAnswerLimit)
{
    FloodServer server(GetParam().flood);
    const auto start = Clock::now();
    // The constructor performs the open, so the throw marks its end. The clock starts after the
    // server is built, which keeps server start-up out of the measurement.
    EXPECT_THROW(USerIO line(server.Url()), PortOpenError);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(Rfc2217PortBackend::kAnswerTimeoutMs) + kSlack);
    // An open that gave up on the first unexpected command would throw the same type. This lower
    // bound shows that it kept waiting for answers until about the limit.
    EXPECT_GE(took, std::chrono::milliseconds(Rfc2217PortBackend::kAnswerTimeoutMs - 100));
}

// Ctrl-C while the server floods the open: the open ends as failed within a
// few of its cancel slices, long before the answer limit.
TEST_P(Rfc2217OpenFlood, CancelEndsTheOpenMidFlood)
{
    FloodServer server(GetParam().flood);
    std::atomic<bool> cancel{false};
    Clock::time_point cancelledAt{};
    std::thread ctrlC([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the flood is on
        // Stamped before the flag is raised, so the measured delay covers the whole reaction. The
        // plain variable is read only after join(), which makes the access ordered.
        cancelledAt = Clock::now();
        cancel = true;
    });
    try {
        USerIO line(server.Url(), SystemClock(), nullptr, &cancel);
        ADD_FAILURE() << "the open went through";
    } catch (const PortOpenError& error) {
        // Running into the answer limit also throws PortOpenError, so the text is what tells a
        // cancel apart.
        EXPECT_NE(error.SystemText().find("cancelled"), std::string::npos) << error.SystemText();
    }
    const auto ended = Clock::now();
    ctrlC.join();
    EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(100) * test::kTestTimeFactor);
}

// The last argument turns each case's name into the test's suffix, as in
// Servers/Rfc2217OpenFlood.EndsAtTheAnswerLimit/TelnetNop. Names must therefore be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, Rfc2217OpenFlood,
                         ::testing::Values(OpenFloodCase{"TelnetNop", Flood::Nop},
                                           OpenFloodCase{"DoUnknownOption", Flood::DoUnknownOption},
                                           OpenFloodCase{"NotificationsInsteadOfLineSettings", Flood::Notifications}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each test makes its engine as a local, so the engine is destroyed before the server and images
// held here.
class Rfc2217RunFlood : public ::testing::Test {
protected:
    test::TestImage loader{{0x0500, 300}};
    test::TestImage flash{{0x80000, 600}};
    FloodServer server{Flood::NopWhenReady};
};

TEST_F(Rfc2217RunFlood, UnansweredCommandEndsAtItsLimit)
{
    KT_Comm engine(server.Url());
    std::atomic<bool> cancel{false};
    // The flag stays false throughout, so the run has to end by the command's own limit.
    engine.SetCancelFlag(&cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the flood is on
    std::vector<uint32_t> results;
    const auto start = Clock::now();
    engine.ProgramDevice(flash.Image(), loader.Image(), [&](uint32_t code) { results.push_back(code); });
    const auto took = Clock::now() - start;
    // A time-out arrives as one code through the callback, whereas a cancel leaves ProgramDevice
    // as an exception. Comparing the whole vector also rules out a second report.
    EXPECT_EQ(results, std::vector<uint32_t>{kResultTimeout});
    EXPECT_LT(took, std::chrono::milliseconds(kCommandTimeout100Ms * kTimeoutUnitMs) + kSlack);
}

TEST_F(Rfc2217RunFlood, CancelMidFloodIsSeenWithinASlice)
{
    KT_Comm engine(server.Url());
    std::atomic<bool> cancel{false};
    engine.SetCancelFlag(&cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::atomic<int64_t> cancelledAtNs{0};
    std::thread canceller([&] {
        // This delay must stay shorter than the command limit. Otherwise the run would time out
        // first, nothing would be thrown and `what` would stay empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        cancelledAtNs = Clock::now().time_since_epoch().count();
        cancel = true;
    });
    std::string what;
    try {
        engine.ProgramDevice(flash.Image(), loader.Image(), [](uint32_t) {});
    } catch (const Exception& e) {
        what = e.what();
    }
    const int64_t endedNs = Clock::now().time_since_epoch().count();
    canceller.join();
    EXPECT_EQ(what, kInterruptedMessage);
    // With a factor of 2 the bound is 200 ms.
    EXPECT_LT(std::chrono::nanoseconds(endedNs - cancelledAtNs.load()), std::chrono::milliseconds(100) * test::kTestTimeFactor);
}

}  // namespace
}  // namespace norvane
