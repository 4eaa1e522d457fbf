/*
 * Compares the texts for a list of open failure reasons pair by pair, so that no two of them read
 * the same to the user, and pins down the wording of two.
 */
#include <gtest/gtest.h>

#include <string>

#include "serial/PortBackend.h"

namespace norvane {
namespace {

TEST(DescribePortOpenFailureTest, EveryReasonHasItsOwnText)
{
    const PortOpenFailure reasons[] = {PortOpenFailure::EmptyPath,      PortOpenFailure::Missing,
                                       PortOpenFailure::Busy,           PortOpenFailure::Permission,
                                       PortOpenFailure::NotASerialPort, PortOpenFailure::SettingsRefused,
                                       PortOpenFailure::Other};
    for (size_t i = 0; i < std::size(reasons); ++i) {
        // Starting at i + 1 compares each pair once and no reason with itself.
        for (size_t j = i + 1; j < std::size(reasons); ++j) {
            EXPECT_STRNE(DescribePortOpenFailure(reasons[i]), DescribePortOpenFailure(reasons[j]));
        }
    }
    EXPECT_STREQ(DescribePortOpenFailure(PortOpenFailure::Busy), "the port is held by another program");
    // Only the hint at a group is fixed here; the rest of the wording may change.
    EXPECT_NE(std::string(DescribePortOpenFailure(PortOpenFailure::Permission)).find("group"), std::string::npos);
}

}  // namespace
}  // namespace norvane
