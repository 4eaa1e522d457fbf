// The reply wait: time limits on the millisecond clock, sending, reply codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/protocol/KT_CommTestAccess.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using Access = KT_CommTestAccess;
using test::MemoryLine;

// The engine takes ownership of the line, while the raw pointer stays behind so that a test can
// make writes fall short. The clock is declared before the engine and so outlives it.
class ReplyWait : public ::testing::Test {
protected:
    ManualClock clock{100000};
    MemoryLine* line = nullptr;
    std::unique_ptr<KT_Comm> engine;
    std::vector<std::string> messages;

    void SetUp() override
    {
        auto memoryLine = std::make_unique<MemoryLine>(clock);
        // The pointer has to be taken before the move below, which leaves memoryLine null.
        line = memoryLine.get();
        engine = std::make_unique<KT_Comm>(std::move(memoryLine), clock);
        engine->OnMessage = [this](const char* text) { messages.emplace_back(text); };
    }
};

TEST_F(ReplyWait, BothFlagsAreClearAfterConstruction)
{
    EXPECT_FALSE(Access::TimedOut(*engine));
    EXPECT_FALSE(Access::AwaitingReply(*engine));
    EXPECT_EQ(Access::State(*engine), CommState::Idle);
    EXPECT_EQ(Access::TimeoutState(*engine), CommState::Idle);
}

TEST_F(ReplyWait, LimitIsStrictlyGreaterThanTimeoutTimes100)
{
    struct Case {
        uint32_t elapsedMs;
        bool timedOut;
    };
    // A timeout of 20 means 20 * 100 = 2000 ms. At exactly 2000 ms the wait still runs; 2001 ms is
    // the first elapsed time that ends it.
    for (const Case c : {Case{0, false}, Case{1999, false}, Case{2000, false}, Case{2001, true}, Case{60000, true}}) {
        Access::SetTimeout(*engine, 20, CommState::Done);
        Access::SetAwaitingReply(*engine, true);
        Access::SetSendTime(*engine, 7000);
        clock.Set(7000 + c.elapsedMs);
        Access::TestTimeout(*engine);
        EXPECT_EQ(Access::TimedOut(*engine), c.timedOut) << c.elapsedMs;
        // Timing out also ends the wait, so in each case exactly one of the two flags is set.
        EXPECT_EQ(Access::AwaitingReply(*engine), !c.timedOut) << c.elapsedMs;
    }
}

TEST_F(ReplyWait, NoTimeOutWhileNotAwaiting)
{
    Access::SetTimeout(*engine, 20, CommState::Done);
    Access::SetAwaitingReply(*engine, false);
    // The clock ends up 1000000 ms past the send time, far beyond the 2000 ms limit, so only the
    // cleared awaiting flag can hold the time-out back.
    Access::SetSendTime(*engine, 0);
    clock.Set(1000000);
    Access::TestTimeout(*engine);
    EXPECT_FALSE(Access::TimedOut(*engine));
}

TEST_F(ReplyWait, ElapsedTimeCountsAcrossTheClockWrap)
{
    clock.Set(16);
    // The start lies 256 ms before the 32-bit counter wraps and the clock stands 16 ms after it,
    // so unsigned subtraction gives 256 + 16 = 272.
    EXPECT_EQ(Access::ElapsedSince(*engine, 0xFFFFFFFFu - 255u), 272u);

    // And the limit holds across the wrap too.
    Access::SetTimeout(*engine, 20, CommState::Done);
    Access::SetAwaitingReply(*engine, true);
    Access::SetSendTime(*engine, 0xFFFFFFFFu - 999u);  // 1000 ms before the wrap
    // 1000 ms before the wrap plus 1000 ms after it is exactly the 2000 ms limit, so the wait goes
    // on; one more millisecond ends it.
    clock.Set(1000);
    Access::TestTimeout(*engine);
    EXPECT_FALSE(Access::TimedOut(*engine));
    clock.Set(1001);
    Access::TestTimeout(*engine);
    EXPECT_TRUE(Access::TimedOut(*engine));
}

TEST_F(ReplyWait, SetTimeoutAndClearWaitFlags)
{
    Access::SetAwaitingReply(*engine, true);
    Access::SetTimeout(*engine, 50, CommState::Done);
    EXPECT_TRUE(Access::AwaitingReply(*engine)) << "SetTimeout leaves the running wait alone";
    EXPECT_EQ(Access::TimeoutState(*engine), CommState::Done);
    Access::ClearWaitFlags(*engine);
    EXPECT_FALSE(Access::AwaitingReply(*engine));
    EXPECT_FALSE(Access::TimedOut(*engine));
}

TEST_F(ReplyWait, CompleteWriteStartsTheWait)
{
    // The first byte counts the whole frame, itself and the checksum included, and the bytes sum
    // to 0x100, which is zero in eight bits.
    const uint8_t frame[] = {0x03, 0x09, 0xF4};
    clock.Set(4242);
    Access::SendFrame(*engine, frame, 3);
    EXPECT_TRUE(Access::AwaitingReply(*engine));
    EXPECT_FALSE(Access::TimedOut(*engine));
    // The limit is measured from the clock's reading at the send, here 4242.
    EXPECT_EQ(Access::SendTime(*engine), 4242u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReplyWait, ShortWriteReportsAndLeavesTheWaitAsItWas)
{
    const uint8_t frame[] = {0x04, 0x20, 0x00, 0xDC};
    // Both starting values are needed to show that a failed send neither starts a wait nor ends
    // one already running.
    for (const bool awaitingBefore : {false, true}) {
        messages.clear();
        Access::SetTimeout(*engine, 20, CommState::Done);
        Access::SetAwaitingReply(*engine, awaitingBefore);
        Access::SetSendTime(*engine, 123);
        // Three is one byte less than the frame, so the write comes back short.
        line->ShortWriteAfter(3);
        clock.Set(9000);
        Access::SendFrame(*engine, frame, 4);
        EXPECT_EQ(messages, (std::vector<std::string>{"RS-Port write error - Check cabling"}));
        EXPECT_STREQ(Access::Message(*engine), "RS-Port write error - Check cabling");
        // TestTimeout is not called here, so SendFrame itself raises this flag when the write
        // fails.
        EXPECT_TRUE(Access::TimedOut(*engine));
        EXPECT_EQ(Access::AwaitingReply(*engine), awaitingBefore);
        EXPECT_EQ(Access::SendTime(*engine), 123u);
    }
}

TEST_F(ReplyWait, ReplyCodesPickTheSuccessor)
{
    struct Case {
        uint8_t code;
        CommState expected;
    };
    for (const Case c : {Case{0x0C, CommState::SendReset}, Case{0x0B, CommState::DebugOnFailed},
                         Case{0x0D, CommState::AwaitDebugOn}, Case{0x00, CommState::AwaitDebugOn},
                         Case{0xFF, CommState::AwaitDebugOn}}) {
        // Earlier rounds move the state on, so each round must start again from AwaitDebugOn;
        // otherwise the codes that leave the state alone would seem to have changed it.
        Access::SetState(*engine, CommState::AwaitDebugOn);
        Access::SetAwaitingReply(*engine, true);
        // The second byte is the same in each round, so a different result can only come from the
        // code in front of it.
        const uint8_t payload[] = {c.code, 0x55};
        Access::HandleReply(*engine, payload, CommState::SendReset, CommState::DebugOnFailed);
        EXPECT_EQ(Access::State(*engine), c.expected) << int(c.code);
        // An answer ends the wait; anything else leaves the limit running.
        EXPECT_EQ(Access::AwaitingReply(*engine), c.expected == CommState::AwaitDebugOn) << int(c.code);
    }
    Access::SetState(*engine, CommState::Idle);
}

}  // namespace
}  // namespace norvane
