// The serial line on a port of a real ser2net (Debian's, started here on
// loopback) in front of a pseudo-terminal the test plays the device on:
// every byte value both ways, the line settings ser2net applied, the notes,
// and the servers and connections that must not give a line.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "serial/PortOpenError.h"
#include "serial/Rfc2217PortBackend.h"
#include "serial/USerIO.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Ser2netServer.h"

namespace norvane {
namespace {

using test::PtyPair;
using test::Ser2netServer;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kWaitMs = 5000;

class Rfc2217Ser2net : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norvane-rfc2217-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        server_ = std::make_unique<Ser2netServer>(dir_, std::vector<std::string>{device_.SlavePath()});
        ASSERT_EQ(server_->Error(), "");
    }
    void TearDown() override
    {
        server_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Reads from the line until `count` bytes have come or the wait is over.
    static Bytes ReadFromLine(USerIO& line, size_t count)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWaitMs);
        while (line.Available() < count && SteadyClock::now() < deadline) {
            line.WaitForInput(100, static_cast<uint32_t>(count - line.Available()));
        }
        Bytes bytes(line.Available());
        if (!bytes.empty()) line.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }

    PtyPair device_;
    std::string dir_;
    std::unique_ptr<Ser2netServer> server_;
};

Bytes EveryByteValueTwice()
{
    Bytes bytes;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
    }
    // What a Telnet reader would take for commands if 0xFF were not doubled.
    const Bytes lookalikes = {0xFF, 0xFA, 0x2C, 0x6A, 0x02, 0xFF, 0xF0, 0xFF, 0xFB, 0x01, 0xFF, 0xFF, 0x0D, 0x00};
    bytes.insert(bytes.end(), lookalikes.begin(), lookalikes.end());
    return bytes;
}

TEST_F(Rfc2217Ser2net, EveryByteValueCrossesUnchangedBothWays)
{
    USerIO line(server_->Url(0));
    std::vector<std::string> trace;
    line.TraceEnabled = true;
    line.OnTrace = [&trace](const char* text) {
        if (std::string(text).rfind("rfc2217: ", 0) == 0) trace.emplace_back(text);
    };
    const Bytes bytes = EveryByteValueTwice();

    ASSERT_EQ(line.Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
    const std::string atDevice = device_.Receive(bytes.size());
    EXPECT_EQ(Bytes(atDevice.begin(), atDevice.end()), bytes);

    device_.Send(bytes.data(), bytes.size());
    EXPECT_EQ(ReadFromLine(line, bytes.size()), bytes);

    // ser2net set the device's terminal as asked: 115200 8N1, no flow control.
    termios settings{};
    ASSERT_EQ(tcgetattr(device_.Slave(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);

    // ser2net in front of a pseudo-terminal confirms the line, not DTR and RTS.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_NE(trace[0].find("the server confirmed 115200 baud, 8 data bits, no parity, 1 stop bit"), std::string::npos);
    EXPECT_NE(trace[1].find("did not confirm DTR off, RTS off"), std::string::npos) << trace[1];
}

TEST_F(Rfc2217Ser2net, SecondClientOfAPortIsTurnedAwayAsBusy)
{
    USerIO first(server_->Url(0));
    try {
        USerIO second(server_->Url(0));
        FAIL() << "a second client got the port";
    } catch (const PortOpenError& error) {
        EXPECT_EQ(error.Reason(), PortOpenFailure::Busy);
    }
    // The first one still has its line.
    const Bytes frame = {0x03, 0x09, 0xF4};
    EXPECT_EQ(first.Write(frame.data(), 3), 3);
    EXPECT_EQ(device_.Receive(3), std::string("\x03\x09\xF4", 3));
}

TEST_F(Rfc2217Ser2net, ServerGoneMidRunFailsWritesAndReadsAsHungUp)
{
    USerIO line(server_->Url(0));
    server_->Stop(SIGKILL);
    const auto start = SteadyClock::now();
    line.WaitForInput(300, 3);  // the close is seen; nothing to read
    EXPECT_EQ(line.Available(), 0u);
    const Bytes frame = {0x03, 0x09, 0xF4};
    EXPECT_EQ(line.Write(frame.data(), 3), 0);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(2));
}

// IPv6 loopback, where the machine has it: the name in brackets reaches the server.
TEST(Rfc2217Servers, ServerOnIpv6Loopback)
{
    const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool haveIpv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0) close(probe);
    if (!haveIpv6) GTEST_SKIP() << "no IPv6 loopback here";

    char pattern[] = "/tmp/norvane-rfc2217-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    PtyPair device;
    {
        Ser2netServer server(pattern, {device.SlavePath()}, Ser2netServer::kRecommendedOptions, "::1");
        ASSERT_EQ(server.Error(), "");
        ASSERT_EQ(server.Url(0).rfind("rfc2217://[::1]:", 0), 0u);
        USerIO line(server.Url(0));
        const Bytes frame = {0x03, 0x09, 0xF4};
        EXPECT_EQ(line.Write(frame.data(), 3), 3);
        EXPECT_EQ(device.Receive(3), std::string("\x03\x09\xF4", 3));
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

TEST(Rfc2217Servers, PlainTcpListenerIsNoSerialPort)
{
    test::SilentLoopbackListener listener;
    const auto start = SteadyClock::now();
    try {
        USerIO line(listener.Url());
        FAIL() << "opened";
    } catch (const PortOpenError& error) {
        EXPECT_EQ(error.Reason(), PortOpenFailure::NotASerialPort);
    }
    const auto took = SteadyClock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(Rfc2217PortBackend::kAnswerTimeoutMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(Rfc2217PortBackend::kAnswerTimeoutMs + 2000));
}

TEST(Rfc2217Servers, NothingListeningIsUnreachableAtOnce)
{
    const uint16_t port = test::FreeLoopbackPort();
    const auto start = SteadyClock::now();
    try {
        USerIO line("rfc2217://127.0.0.1:" + std::to_string(port));
        FAIL() << "opened";
    } catch (const PortOpenError& error) {
        EXPECT_EQ(error.Reason(), PortOpenFailure::Unreachable);
    }
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace norvane
