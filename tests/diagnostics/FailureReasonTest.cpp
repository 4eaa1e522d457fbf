// The reason line under a failed run's status, as both front ends show it.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/FailureReason.h"

namespace norvane {
namespace {

UpdateOutcome Outcome(UpdateOutcomeKind kind)
{
    UpdateOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

FailureContext Port(bool flashTouched = false)
{
    FailureContext context;
    context.portPath = "/dev/norvane-no-such-port";
    context.flashTouched = flashTouched;
    return context;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// After Erase, every failure ends with the note that the device must be
// programmed again; before it, none does; a success has no line at all.
TEST(FailureReasonTest, EveryFailureAfterEraseSaysTheDeviceMustBeProgrammedAgain)
{
    for (const UpdateOutcomeKind kind : {UpdateOutcomeKind::Timeout, UpdateOutcomeKind::Refused,
                                         UpdateOutcomeKind::Internal, UpdateOutcomeKind::Busy}) {
        const std::string before = FailureReasonLine(Outcome(kind), Port(false));
        const std::string after = FailureReasonLine(Outcome(kind), Port(true));
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before.find(ErasedDeviceNote()), std::string::npos) << before;
        EXPECT_EQ(after, before + " " + ErasedDeviceNote());
    }
    // Interrupted: the front end says what it did; the note stands alone.
    EXPECT_EQ(FailureReasonLine(Outcome(UpdateOutcomeKind::Interrupted), Port(true)), ErasedDeviceNote());
    EXPECT_EQ(FailureReasonLine(Outcome(UpdateOutcomeKind::Interrupted), Port(false)), "");
    EXPECT_EQ(FailureReasonLine(Outcome(UpdateOutcomeKind::Success), Port(true)), "");
}

// A time-out is a silent device unless the system said the line went away.
TEST(FailureReasonTest, TimeOutIsASilentDeviceOrALostPort)
{
    UpdateOutcome outcome = Outcome(UpdateOutcomeKind::Timeout);
    const std::string silent = FailureReasonLine(outcome, Port());
    EXPECT_EQ(silent.rfind("No serial data received from the device in time: check that it is powered", 0), 0u)
        << silent;
    EXPECT_NE(silent.find("/dev/norvane-no-such-port is the device's port"), std::string::npos) << silent;
    outcome.lineLost = true;
    const std::string lost = FailureReasonLine(outcome, Port());
    EXPECT_EQ(lost.rfind("The port /dev/norvane-no-such-port went away during the run", 0), 0u) << lost;
}

// The system's words come in parentheses after the reason; the port as the
// user reads it stands in for the path.
TEST(FailureReasonTest, PortErrorsCarryTheSystemsWords)
{
    UpdateOutcome outcome = Outcome(UpdateOutcomeKind::PortError);
    outcome.portFailure = PortOpenFailure::Missing;
    outcome.portSystemText = "No such file or directory";
    FailureContext context = Port();
    context.portText = "/dev/tty?";
    const std::string line = FailureReasonLine(outcome, context);
    EXPECT_EQ(line.rfind("Port /dev/tty?: the port does not exist or the device is not connected "
                         "(No such file or directory). ",
                         0),
              0u)
        << line;
    EXPECT_TRUE(EndsWith(line, ".")) << line;
}

}  // namespace
}  // namespace norvane
