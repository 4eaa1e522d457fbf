/*
 * Checks the group lookup for an existing device node, and the empty answer for a missing or empty
 * path.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/DeviceGroup.h"

namespace norvane {
namespace {

TEST(DeviceOwningGroupTest, NamesTheGroupOfTheDevice)
{
    EXPECT_EQ(DeviceOwningGroup("/dev/null"), "root");
    EXPECT_EQ(DeviceOwningGroup("/dev/ttyNoSuchPort99"), "");
    EXPECT_EQ(DeviceOwningGroup(""), "");
}

}  // namespace
}  // namespace norvane
