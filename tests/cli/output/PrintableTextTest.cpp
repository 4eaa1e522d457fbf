// Names shown on a terminal: nothing in them can move the cursor or change
// colours, and two different names never look alike.
#include <gtest/gtest.h>

#include <string>

#include "cli/output/PrintableText.h"

namespace norvane {
namespace {

struct PrintableCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, EscapesWhatATerminalWouldAct) { EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTextTest,
    ::testing::Values(PrintableCase{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      PrintableCase{"Utf8Kept", "/tmp/caf\xC3\xA9 \xE2\x82\xAC", "/tmp/caf\xC3\xA9 \xE2\x82\xAC"},
                      PrintableCase{"EscapeSequence", "/tmp/\x1b[2J\x1b]0;x\x07", "/tmp/\\x1B[2J\\x1B]0;x\\x07"},
                      PrintableCase{"LineBreakAndDel", "a\nb\x7f", "a\\x0Ab\\x7F"},
                      PrintableCase{"C1Control", "a\xC2\x9B" "2J", "a\\xC2\\x9B2J"},
                      PrintableCase{"NotUtf8", "caf\xE9", "caf\\xE9"},
                      // A backslash is doubled, so "\xE9" typed in a name stays told apart.
                      PrintableCase{"Backslash", "caf\\xE9", "caf\\\\xE9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
