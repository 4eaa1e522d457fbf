// The engine's reply limit and cancel check over the Windows port's wait, on a
// COM port whose far end (tests/support/line_peer.py) stays silent; skipped
// when no peer runs. Real time, on the engine's own clock (timeGetTime): only
// generous bounds are checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/Exception.h"
#include "protocol/CommState.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "tests/protocol/TestImage.h"
#include "tests/support/PeerPortTest.h"

namespace norvane {
namespace {

constexpr uint32_t kNoResult = 0;
constexpr DWORD kDebugOnLimitMs = kCommandTimeout100Ms * kTimeoutUnitMs;
// What a loaded machine may add to a limit or a cancel check.
constexpr DWORD kLateMs = 1000;

class KT_CommComPort : public test::PeerPortTest {
protected:
    const test::TestImage loader_{{0x0500, 16}};
    const test::TestImage flash_{{0x80000, 64}};
};

TEST_F(KT_CommComPort, UnansweredDebugOnTimesOutAtItsLimit)
{
    KT_Comm engine(name_);
    uint32_t result = kNoResult;
    const DWORD start = timeGetTime();
    engine.ProgramDevice(flash_.Image(), loader_.Image(), [&](uint32_t code) { result = code; });
    const DWORD elapsedMs = timeGetTime() - start;
    EXPECT_EQ(result, kResultTimeout);
    EXPECT_GE(elapsedMs, kDebugOnLimitMs) << "timed out before the limit";
    EXPECT_LT(elapsedMs, kDebugOnLimitMs + kLateMs);
}

TEST_F(KT_CommComPort, CancelEndsAReplyWaitWithinTheSlice)
{
    KT_Comm engine(name_);
    std::atomic<bool> cancel{false};
    engine.SetCancelFlag(&cancel);
    DWORD cancelledAt = 0;
    std::thread user([&] {
        Sleep(300);
        cancelledAt = timeGetTime();
        cancel = true;
    });
    uint32_t result = kNoResult;
    DWORD endedAt = 0;
    try {
        engine.ProgramDevice(flash_.Image(), loader_.Image(), [&](uint32_t code) { result = code; });
        ADD_FAILURE() << "the run ended with result " << result << " instead of being interrupted";
    } catch (const Exception& e) {
        endedAt = timeGetTime();
        EXPECT_STREQ(e.what(), kInterruptedMessage);
    }
    user.join();
    EXPECT_EQ(result, kNoResult);
    ASSERT_NE(endedAt, 0u);
    EXPECT_LT(endedAt - cancelledAt, kLateMs) << "the wait ran on past its cancel slice";
}

}  // namespace
}  // namespace norvane
