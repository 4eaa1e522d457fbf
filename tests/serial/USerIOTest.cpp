// USerIO over an in-memory port: the parts of the line's contract that do not
// need a real terminal (open failure, write time-out and count, closed state).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "FakePortBackend.h"
#include "tests/support/ManualClock.h"
#include "serial/PortOpenError.h"
#include "serial/USerIO.h"

namespace norvane {
namespace {

using test::FakePortBackend;

// Checks how USerIO treats its backend by setting up a fake port before a call and reading the
// fake's records and leftover queue after it. Apart from the failed-open test, each test builds a
// Line, which joins a manual clock, the fake and a USerIO. Input moves from the port's incoming
// queue into the ring when a call such as Available pumps, and the tests advance the clock one
// tick before they expect another pump. Output goes through Write to the port, which may take
// fewer bytes than offered.
struct Line {
    ManualClock clock{1000};
    // Borrowed: the USerIO receives ownership of the backend. Tests still use this pointer after
    // Close, so Close must not destroy the backend.
    FakePortBackend* port = nullptr;
    std::unique_ptr<USerIO> line;

    Line()
    {
        auto backend = std::make_unique<FakePortBackend>();
        // Must come before the std::move below, which leaves backend null.
        port = backend.get();
        line = std::make_unique<USerIO>("/dev/ttyFAKE0", clock, std::move(backend));
    }
};

TEST(USerIOOpenTest, FailedOpenRaisesCouldNotOpenPortWithTheReason)
{
    ManualClock clock;
    auto backend = std::make_unique<FakePortBackend>();
    backend->openSucceeds = false;
    backend->failure = PortOpenFailure::Permission;
    try {
        USerIO line("/dev/ttyFAKE0", clock, std::move(backend));
        FAIL() << "constructor did not throw";
    } catch (const PortOpenError& error) {
        EXPECT_STREQ(error.what(), "Could not open port");
        EXPECT_EQ(error.Reason(), PortOpenFailure::Permission);
    }
}

TEST(USerIOOpenTest, OpensThePathAt115200)
{
    Line fixture;
    EXPECT_EQ(fixture.port->openedPath, "/dev/ttyFAKE0");
    EXPECT_EQ(fixture.port->openedBaudRate, 115200);
    EXPECT_EQ(fixture.line->Baud(), 115200);
    EXPECT_TRUE(fixture.line->IsOpen());
}

struct WriteTimeoutCase {
    int32_t length;
    uint32_t timeoutMs;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const WriteTimeoutCase& c, std::ostream* os) { *os << c.length << " bytes"; }

class USerIOWriteTimeoutTest : public testing::TestWithParam<WriteTimeoutCase> {};

// 150 ms plus (1000 / 11520 + 1) = 1 ms per byte at 115200.
TEST_P(USerIOWriteTimeoutTest, BackendGetsTheWriteTimeOut)
{
    Line fixture;
    std::vector<uint8_t> bytes(static_cast<size_t>(GetParam().length), 0x55);
    EXPECT_EQ(fixture.line->Write(bytes.data(), GetParam().length), GetParam().length);
    EXPECT_EQ(fixture.port->lastTimeoutMs, GetParam().timeoutMs);
    EXPECT_EQ(fixture.line->WriteTimeoutMs(GetParam().length), GetParam().timeoutMs);
}

// The division is an integer one, so 1000 / 11520 gives 0 and the added 1 sets the cost per byte:
// 506 bytes get 150 + 506 = 656 ms.
INSTANTIATE_TEST_SUITE_P(Lengths, USerIOWriteTimeoutTest,
                         testing::Values(WriteTimeoutCase{1, 151}, WriteTimeoutCase{3, 153},
                                         WriteTimeoutCase{506, 656}, WriteTimeoutCase{8192, 8342}));

TEST(USerIOWriteTest, ShortWriteReportsTheCountTakenAndTracesOnlyThose)
{
    Line fixture;
    fixture.port->acceptLimit = 2;
    std::vector<uint8_t> traced;
    fixture.line->OnWriteTrace = [&](const uint8_t* bytes, int32_t count) {
        traced.insert(traced.end(), bytes, bytes + count);
    };
    const std::array<uint8_t, 4> frame{0x04, 0x20, 0x00, 0xDC};
    EXPECT_EQ(fixture.line->Write(frame.data(), 4), 2);
    EXPECT_EQ(traced, (std::vector<uint8_t>{0x04, 0x20}));

    fixture.port->acceptLimit = 0;
    // Drops the two bytes of the first write, which would otherwise make the empty check below
    // fail.
    traced.clear();
    EXPECT_EQ(fixture.line->Write(frame.data(), 4), 0);
    EXPECT_TRUE(traced.empty());
    EXPECT_EQ(fixture.line->Write(frame.data(), 0), 0);
    EXPECT_EQ(fixture.line->Write(nullptr, 4), 0);
}

TEST(USerIOClosedTest, ClosedLineWritesAndReadsNothingButServesTheRing)
{
    Line fixture;
    fixture.port->incoming = {0x11, 0x22, 0x33};
    EXPECT_EQ(fixture.line->Available(), 3u);
    fixture.line->Close();
    EXPECT_FALSE(fixture.line->IsOpen());
    fixture.line->Close();  // a second close does nothing

    fixture.port->incoming = {0x44};
    // The pump runs once a tick, so without a new tick an unchanged count would not show that
    // closing stopped it.
    fixture.clock.Advance(1);
    EXPECT_EQ(fixture.line->Available(), 3u);  // the pump no longer reads
    EXPECT_EQ(fixture.line->Peek(1), 0x22);
    const uint8_t frame[1] = {0x01};
    EXPECT_EQ(fixture.line->Write(frame, 1), 0);
    // Filled with a non-zero value so that the zeros checked below can only come from Read, which
    // clears the buffer even though it returns 0.
    std::array<uint8_t, 2> dest{0xEE, 0xEE};
    EXPECT_EQ(fixture.line->Read(dest.data(), 2), 0);
    EXPECT_EQ(dest, (std::array<uint8_t, 2>{0, 0}));
}

TEST(USerIOPumpTest, FullRingLeavesTheRestInThePortUntilARead)
{
    Line fixture;
    for (uint32_t i = 0; i < USerIO::kRingSizeBytes + 5; ++i) {
        // 251 does not divide 8192, so a byte stored one lap too far shows: byte 8192 holds 160,
        // while byte 0 holds 0.
        fixture.port->incoming.push_back(static_cast<uint8_t>(i % 251));
    }
    EXPECT_EQ(fixture.line->Available(), 8192u);
    EXPECT_EQ(fixture.port->incoming.size(), 5u);
    // Equal indices go with 8192 stored bytes here, so they cannot be taken to mean an empty ring.
    EXPECT_EQ(fixture.line->RingReadIndex(), fixture.line->RingWriteIndex());
    fixture.clock.Advance(1);
    EXPECT_EQ(fixture.line->Available(), 8192u);
    EXPECT_EQ(fixture.line->Peek(8191), static_cast<uint8_t>(8191 % 251));

    std::array<uint8_t, 3> dest{};
    ASSERT_EQ(fixture.line->Read(dest.data(), 3), 3);
    EXPECT_EQ(dest, (std::array<uint8_t, 3>{0, 1, 2}));
    fixture.clock.Advance(1);
    // The read freed three places and the pump refilled them from the five waiting bytes, leaving
    // two. The newest byte in the ring is now number 8194.
    EXPECT_EQ(fixture.line->Available(), 8192u);
    EXPECT_EQ(fixture.port->incoming.size(), 2u);
    EXPECT_EQ(fixture.line->Peek(0), 3);
    EXPECT_EQ(fixture.line->Peek(8191), static_cast<uint8_t>(8194 % 251));
}

TEST(USerIOPumpTest, TraceEnabledWithoutReceiverStoresBytesAsUsual)
{
    Line fixture;
    fixture.line->TraceEnabled = true;
    // The zero byte must count as data too, hence two available.
    fixture.port->incoming = {0x5A, 0x00};
    EXPECT_EQ(fixture.line->Available(), 2u);
    EXPECT_EQ(fixture.line->Peek(0), 0x5A);
}

}  // namespace
}  // namespace norvane
