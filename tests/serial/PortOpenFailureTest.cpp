#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial/PortBackend.h"
#include "serial/DeviceGroup.h"
#include "serial/PortBackend_posix.h"

namespace norvane {
namespace {

struct ErrnoCase {
    int error;
    bool lockStep;
    PortOpenFailure reason;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << "errno " << c.error << (c.lockStep ? " (lock)" : ""); }

class PortOpenFailureFromErrnoTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(PortOpenFailureFromErrnoTest, MapsTheErrorToWhatTheUserCanActOn)
{
    EXPECT_EQ(PortOpenFailureFromErrno(GetParam().error, GetParam().lockStep), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PortOpenFailureFromErrnoTest,
    testing::Values(ErrnoCase{ENOENT, false, PortOpenFailure::Missing},
                    ErrnoCase{ENXIO, false, PortOpenFailure::Missing},
                    ErrnoCase{ENODEV, false, PortOpenFailure::Missing},
                    ErrnoCase{EBUSY, false, PortOpenFailure::Busy},
                    ErrnoCase{EBUSY, true, PortOpenFailure::Busy},
                    ErrnoCase{EWOULDBLOCK, true, PortOpenFailure::Busy},
                    ErrnoCase{EAGAIN, false, PortOpenFailure::Other},  // only a lock's refusal means busy
                    ErrnoCase{EACCES, false, PortOpenFailure::Permission},
                    ErrnoCase{EPERM, false, PortOpenFailure::Permission},
                    ErrnoCase{ENOTTY, false, PortOpenFailure::NotASerialPort},
                    ErrnoCase{EIO, false, PortOpenFailure::Other}));

TEST(DescribePortOpenFailureTest, EveryReasonHasItsOwnText)
{
    const PortOpenFailure reasons[] = {PortOpenFailure::EmptyPath,      PortOpenFailure::Missing,
                                       PortOpenFailure::Busy,           PortOpenFailure::Permission,
                                       PortOpenFailure::NotASerialPort, PortOpenFailure::SettingsRefused,
                                       PortOpenFailure::Other};
    for (size_t i = 0; i < std::size(reasons); ++i) {
        for (size_t j = i + 1; j < std::size(reasons); ++j) {
            EXPECT_STRNE(DescribePortOpenFailure(reasons[i]), DescribePortOpenFailure(reasons[j]));
        }
    }
    EXPECT_STREQ(DescribePortOpenFailure(PortOpenFailure::Busy), "the port is held by another program");
    EXPECT_NE(std::string(DescribePortOpenFailure(PortOpenFailure::Permission)).find("group"), std::string::npos);
}

TEST(DeviceOwningGroupTest, NamesTheGroupOfTheDevice)
{
    EXPECT_EQ(DeviceOwningGroup("/dev/null"), "root");
    EXPECT_EQ(DeviceOwningGroup("/dev/ttyNoSuchPort99"), "");
    EXPECT_EQ(DeviceOwningGroup(""), "");
}

}  // namespace
}  // namespace norvane
