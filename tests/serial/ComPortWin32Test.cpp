// Needs a real COM port with nothing else holding it, named by
// NORVANE_TEST_COM_PORT (e.g. COM3); skipped without one. Wine does not
// enforce exclusive opens, so these run on Windows only (label real-windows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "serial/PortBackend.h"

namespace norvane {
namespace {

class ComPortWin32Test : public testing::Test {
protected:
    void SetUp() override
    {
        const char* port = std::getenv("NORVANE_TEST_COM_PORT");
        if (port == nullptr || *port == '\0') GTEST_SKIP() << "NORVANE_TEST_COM_PORT is not set";
        port_ = port;
    }

    std::string port_;
};

TEST_F(ComPortWin32Test, HeldPortIsBusyForASecondOpenerUntilClosed)
{
    auto first = MakePlatformPortBackend();
    auto second = MakePlatformPortBackend();
    ASSERT_TRUE(first->Open(port_, 115200)) << "reason " << static_cast<int>(first->LastOpenFailure());
    EXPECT_FALSE(second->Open(port_, 115200));
    EXPECT_EQ(second->LastOpenFailure(), PortOpenFailure::Busy);
    first->Close();
    EXPECT_TRUE(second->Open(port_, 115200)) << "reason " << static_cast<int>(second->LastOpenFailure());
}

}  // namespace
}  // namespace norvane
