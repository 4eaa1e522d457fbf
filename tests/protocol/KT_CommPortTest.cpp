// The engine built on a device path: opening, failing to open, and the timer
// resolution it holds.
#include <gtest/gtest.h>

#include <string>

#include "common/Exception.h"
#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PtyPair.h"
#include "serial/PortOpenError.h"
#include "serial/USerIO.h"

namespace norvane {
namespace {

using test::PtyPair;

TEST(KT_CommPort, MissingPathPassesThePortErrorOnAndReleasesTheResolution)
{
    ManualClock clock;
    for (const std::string& path : {std::string("/dev/norvane-no-such-port"), std::string()}) {
        try {
            KT_Comm engine(path, clock);
            FAIL() << "opened " << path;
        } catch (const PortOpenError& e) {
            EXPECT_STREQ(e.what(), "Could not open port");
        }
    }
    EXPECT_EQ(clock.ResolutionRequests(), 2u);
    EXPECT_EQ(clock.ResolutionReleases(), 2u);
}

TEST(KT_CommPort, OpensAPortAndHoldsTheResolutionForItsLife)
{
    PtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    ManualClock clock;
    {
        KT_Comm engine(pty.SlavePath(), clock);
        ASSERT_NE(engine.Port(), nullptr);
        EXPECT_EQ(engine.Port()->Path(), pty.SlavePath());
        EXPECT_EQ(&engine.Line(), static_cast<SerialLine*>(engine.Port()));
        EXPECT_EQ(clock.ResolutionRequests(), 1u);
        EXPECT_EQ(clock.ResolutionReleases(), 0u);
    }
    EXPECT_EQ(clock.ResolutionReleases(), 1u);
}

TEST(KT_CommPort, NullLineIsRejectedAndReleasesTheResolution)
{
    ManualClock clock;
    EXPECT_THROW({ KT_Comm engine(std::unique_ptr<SerialLine>(), clock); }, Exception);
    EXPECT_EQ(clock.ResolutionRequests(), 1u);
    EXPECT_EQ(clock.ResolutionReleases(), 1u);
}

}  // namespace
}  // namespace norvane
