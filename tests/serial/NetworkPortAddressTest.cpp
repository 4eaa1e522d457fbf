// Network port names: which are taken, what they split into, their one
// canonical spelling, and which are refused with a reason.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "serial/NetworkPortAddress.h"

namespace norvane {
namespace {

// `host` is expected just as typed, minus brackets, while `canonical` is rebuilt in lower case:
// "[FE80::1%eth0]:1" splits into host "FE80::1%eth0" but is spelled "[fe80::1%eth0]:1" again.
struct GoodName {
    const char* name;
    const char* host;
    uint16_t port;
    const char* canonical;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// `GoodName`; without it a failure prints the struct's raw bytes.
void PrintTo(const GoodName& c, std::ostream* os) { *os << c.name; }

const GoodName kGoodNames[] = {
    {"rfc2217://192.168.1.20:2000", "192.168.1.20", 2000, "rfc2217://192.168.1.20:2000"},
    {"rfc2217://Bench-7.local:4001", "Bench-7.local", 4001, "rfc2217://bench-7.local:4001"},
    {"RFC2217://localhost:65535", "localhost", 65535, "rfc2217://localhost:65535"},
    {"rfc2217://[::1]:2217", "::1", 2217, "rfc2217://[::1]:2217"},
    {"rfc2217://[FE80::1%eth0]:1", "FE80::1%eth0", 1, "rfc2217://[fe80::1%eth0]:1"},
    {"rfc2217://host:02000", "host", 2000, "rfc2217://host:2000"},
};

class NetworkPortNames : public ::testing::TestWithParam<GoodName> {};

TEST_P(NetworkPortNames, SplitIntoHostAndPort)
{
    const GoodName& c = GetParam();
    EXPECT_TRUE(IsNetworkPortPath(c.name));
    NetworkPortAddress address;
    std::string error;
    // Stops here on a refusal, because the checks below read `address`.
    ASSERT_TRUE(ParseNetworkPortAddress(c.name, address, &error)) << error;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // Built from the parsed number and not from the text, which is how "02000" loses its leading
    // zero.
    EXPECT_EQ(CanonicalNetworkPortName(address), c.canonical);
}

INSTANTIATE_TEST_SUITE_P(Good, NetworkPortNames, ::testing::ValuesIn(kGoodNames));

struct BadName {
    const char* name;
    const char* reason;  // part of the error text
};

void PrintTo(const BadName& c, std::ostream* os) { *os << c.name; }

const BadName kBadNames[] = {
    {"rfc2217://", "port number is missing"},
    {"rfc2217://host", "port number is missing"},
    {"rfc2217://:2000", "host is missing"},
    {"rfc2217://host:", "1 to 65535"},
    {"rfc2217://host:0", "1 to 65535"},
    {"rfc2217://host:65536", "1 to 65535"},
    {"rfc2217://host:123456", "1 to 65535"},
    {"rfc2217://host:20x0", "1 to 65535"},
    {"rfc2217://host:2000/dev/ttyUSB0", "1 to 65535"},
    {"rfc2217://user@host:2000", "cannot have"},
    {"rfc2217://::1:2000", "IPv6 address goes in brackets"},
    {"rfc2217://[::1:2000", "closing bracket"},
    {"rfc2217://[host]:2000", "brackets hold an IPv6 address"},
    {"rfc2217://[::1]2000", "port number is missing"},
    {"rfc2217://ho st:2000", "cannot have"},
};

class BadNetworkPortNames : public ::testing::TestWithParam<BadName> {};

TEST_P(BadNetworkPortNames, AreRefusedWithAReason)
{
    const BadName& c = GetParam();
    // A malformed name still counts as a network port, so the user hears what is wrong with it
    // instead of having it tried as a local device.
    EXPECT_TRUE(IsNetworkPortPath(c.name));
    NetworkPortAddress address;
    std::string error;
    EXPECT_FALSE(ParseNetworkPortAddress(c.name, address, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Bad, BadNetworkPortNames, ::testing::ValuesIn(kBadNames));

// The parameterized tests run under the prefix "Good/", so this plain test can share their suite
// name. "rfc2217:/host:1" has a single slash and therefore does not match.
TEST(NetworkPortNames, LocalPortsAreNotNetworkPorts)
{
    for (const char* path : {"/dev/ttyUSB0", "COM3", "rfc2217:/host:1", "telnet://host:23", ""}) {
        EXPECT_FALSE(IsNetworkPortPath(path)) << path;
    }
}

}  // namespace
}  // namespace norvane
