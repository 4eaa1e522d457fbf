/*
 * Checks how ParseCommandLine turns a list of arguments into either options or an error text. A
 * table of OptionCase rows feeds one parameterized test, which compares the ok flag first and then
 * either a piece of the error text or three option fields. Plain tests cover what the table has no
 * columns for: output flags, several ports with a log file, and lots with an expected count. The
 * argument lists start at the first option, without a program name. Errors are matched by a
 * fragment, so a message may be reworded as long as the fragment tested here survives.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace norvane {
namespace {

// One command line with its expected result. When ok is false, command, deviceIndex and portPath
// are not compared; the failing rows fill them with Program, -1 and an empty path.
struct OptionCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, or GoogleTest rejects the suite.
    const char* name;
    std::vector<std::string> args;
    bool ok;
    CliCommand command;
    // In the rows 0 goes with ZKS-310 and 1 with ZKM-420; -1 is expected where a valid line names
    // no model, as with --help.
    int deviceIndex;
    // Empty when the line gives no port. That is valid next to --model: the row
    // ModelOnlyChoosesPortLater expects success with an empty path.
    const char* portPath;
    const char* errorPart;  // part of the error text when !ok
};

// Short names in test output instead of a byte dump.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; each row runs as a separate test, so one failing row does not hide
// the others.
class ParseCommandLineTest : public ::testing::TestWithParam<OptionCase> {};

// A row goes down one of two paths, chosen by ok: a fragment search in the error, or a comparison
// of the options.
TEST_P(ParseCommandLineTest, GivesOptionsOrError)
{
    const OptionCase& c = GetParam();
    const CliParseResult result = ParseCommandLine(c.args);
    // Has to stop the test on a mismatch, because the checks below assume that the result is of
    // the kind the row expects. The error text is printed to show why a valid line was refused.
    ASSERT_EQ(result.ok, c.ok) << result.error;
    // A refused line is judged by its error alone; what the options hold after a failure is left
    // open.
    if (!c.ok) {
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
        return;
    }
    EXPECT_EQ(result.options.command, c.command);
    EXPECT_EQ(result.options.deviceIndex, c.deviceIndex);
    EXPECT_EQ(result.options.portPath, c.portPath);
}

// Several rows work as pairs around a limit. --max-parallel 0 and 65 lie just outside 1 to 64,
// while 16 is accepted in the Station row. Model names match in any letter case, so zks-310 gives
// index 0, but zks-31o, ending in a letter, is unknown. In --port=/tmp/a=b the first equals sign
// splits option from value, which leaves /tmp/a=b as the path.
const OptionCase kOptionCases[] = {
    {"ModelAndPort", {"--model", "ZKS-310", "--port", "/dev/ttyUSB0"}, true, CliCommand::Program, 0, "/dev/ttyUSB0", ""},
    {"InlineValues", {"--model=ZKM-420", "--port=/dev/pts/3"}, true, CliCommand::Program, 1, "/dev/pts/3", ""},
    {"ModelOnlyChoosesPortLater", {"--model", "ZKM-420"}, true, CliCommand::Program, 1, "", ""},
    {"ValueMayContainEquals", {"--model", "ZKS-310", "--port=/tmp/a=b"}, true, CliCommand::Program, 0, "/tmp/a=b", ""},
    {"ListPorts", {"--list-ports"}, true, CliCommand::ListPorts, -1, "", ""},
    {"ListPortsWithModel", {"--list-ports", "--model", "ZKS-310"}, true, CliCommand::ListPorts, 0, "", ""},
    {"Help", {"--help"}, true, CliCommand::Help, -1, "", ""},
    {"ShortHelp", {"-h"}, true, CliCommand::Help, -1, "", ""},
    {"WindowsHelp", {"/?"}, true, CliCommand::Help, -1, "", ""},
    {"Version", {"--version"}, true, CliCommand::Version, -1, "", ""},
    {"ExportImage", {"--export-image", "ZKM-420", "out.bin"}, true, CliCommand::ExportImage, 1, "", ""},
    {"NoArguments", {}, false, CliCommand::Program, -1, "", "no model"},
    {"ModelNameInAnyCase", {"--model", "zks-310"}, true, CliCommand::Program, 0, "", ""},
    {"ModelNameMixedCase", {"--model=Zkm-420"}, true, CliCommand::Program, 1, "", ""},
    {"ExportImageModelInAnyCase", {"--export-image", "zkm-420", "out.bin"}, true, CliCommand::ExportImage, 1, "", ""},
    {"ModelNameWithOtherLetters", {"--model", "zks-31o"}, false, CliCommand::Program, -1, "", "unknown model"},
    {"ModelWithoutDash", {"--model", "ZKS310"}, false, CliCommand::Program, -1, "", "unknown model"},
    {"ModelMissingValue", {"--model"}, false, CliCommand::Program, -1, "", "needs a value"},
    {"PortMissingValue", {"--model", "ZKS-310", "--port"}, false, CliCommand::Program, -1, "", "needs a value"},
    {"PortEmpty", {"--model", "ZKS-310", "--port="}, false, CliCommand::Program, -1, "", "device path"},
    {"PortWithoutModel", {"--port", "/dev/ttyUSB0"}, false, CliCommand::Program, -1, "", "--port needs --model"},
    {"ModelTwice", {"--model", "ZKS-310", "--model", "ZKM-420"}, false, CliCommand::Program, -1, "", "twice"},
    {"UnknownOption", {"--model", "ZKS-310", "--fast"}, false, CliCommand::Program, -1, "", "unknown option --fast"},
    {"StrayArgument", {"--model", "ZKS-310", "extra"}, false, CliCommand::Program, -1, "", "unexpected argument"},
    {"FlagWithValue", {"--model", "ZKS-310", "--json=yes"}, false, CliCommand::Program, -1, "", "takes no value"},
    {"TwoCommands", {"--list-ports", "--version"}, false, CliCommand::Program, -1, "", "conflicting"},
    {"ExportMissingFile", {"--export-image", "ZKS-310"}, false, CliCommand::Program, -1, "", "model and a file"},
    {"ExportUnknownModel", {"--export-image", "ZKX-999", "f"}, false, CliCommand::Program, -1, "", "unknown model"},
    {"PortWithListPorts", {"--list-ports", "--port", "/dev/x"}, false, CliCommand::Program, -1, "", "only used"},
    {"WindowStyleOption", {"/ZKS-310"}, false, CliCommand::Program, -1, "", "unexpected argument"},
    {"NetworkPort", {"--model", "ZKS-310", "--port", "rfc2217://[::1]:2000"}, true, CliCommand::Program, 0,
     "rfc2217://[::1]:2000", ""},
    {"NetworkPortWithoutPortNumber", {"--model", "ZKS-310", "--port", "rfc2217://bench-7"}, false,
     CliCommand::Program, -1, "", "--port rfc2217://bench-7: the port number is missing"},
    {"Station", {"--model", "ZKS-310", "--station", "--allow", "usb:0403:6001", "--max-parallel", "16", "--slots",
                 "s.txt", "--log", "l.jsonl"}, true, CliCommand::Station, 0, "", ""},
    {"StationNeedsModel", {"--station"}, false, CliCommand::Program, -1, "", "--station needs --model"},
    {"StationWithPort", {"--model", "ZKS-310", "--station", "--port", "/dev/x"}, false, CliCommand::Program, -1, "",
     "no --port or --all"},
    {"StationWithAll", {"--model", "ZKS-310", "--station", "--all"}, false, CliCommand::Program, -1, "", "no --port"},
    {"MaxParallelZero", {"--model", "ZKS-310", "--station", "--max-parallel", "0"}, false, CliCommand::Program, -1,
     "", "from 1 to 64"},
    {"MaxParallelTooMany", {"--model", "ZKS-310", "--station", "--max-parallel=65"}, false, CliCommand::Program, -1,
     "", "from 1 to 64"},
    {"MaxParallelNotANumber", {"--model", "ZKS-310", "--station", "--max-parallel", "4x"}, false,
     CliCommand::Program, -1, "", "from 1 to 64"},
    {"AllowWithoutStation", {"--model", "ZKS-310", "--allow", "usb:0403:6001"}, false, CliCommand::Program, -1, "",
     "only used with --station"},
    {"SlotsTwice", {"--model", "ZKS-310", "--station", "--slots", "a", "--slots", "b"}, false, CliCommand::Program,
     -1, "", "one file"},
    {"Doctor", {"--doctor"}, true, CliCommand::Doctor, -1, "", ""},
    {"DoctorModelPort", {"--doctor", "--model", "ZKM-420", "--port", "/dev/ttyUSB3", "--json"}, true,
     CliCommand::Doctor, 1, "/dev/ttyUSB3", ""},
    {"DoctorWithLog", {"--doctor", "--log", "x"}, false, CliCommand::Program, -1, "", "--doctor takes only"},
    {"DoctorAndStation", {"--doctor", "--station", "--model", "ZKS-310"}, false, CliCommand::Program, -1, "",
     "conflicting"},
};

// The lambda uses the row's name instead of its position, which gives names such as
// Cases/ParseCommandLineTest.GivesOptionsOrError/NoArguments. Inserting a row then does not rename
// the others.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLineTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three flags stand before --model, so this also shows that they need not follow it.
TEST(ParseCommandLineFlags, QuietJsonTraceAreKept)
{
    const CliParseResult result = ParseCommandLine({"--quiet", "--json", "--trace", "--model", "ZKS-310"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.options.quiet);
    EXPECT_TRUE(result.options.json);
    EXPECT_TRUE(result.options.trace);
}

// Repeating --port collects ports, whereas a second --log is an error.
TEST(BenchOptionsTest, SeveralPortsAllAndLog)
{
    CliParseResult parsed = ParseCommandLine({"--model", "ZKS-310", "--port", "/dev/a", "--port=/dev/b", "--log",
                                              "runs.jsonl"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Both spellings, --port X and --port=X, add to the same list in the order given.
    EXPECT_EQ(parsed.options.portPaths, (std::vector<std::string>{"/dev/a", "/dev/b"}));
    // With several ports the single path is the first of the list.
    EXPECT_EQ(parsed.options.portPath, "/dev/a");
    EXPECT_EQ(parsed.options.logPath, "runs.jsonl");
    EXPECT_FALSE(parsed.options.allPorts);

    parsed = ParseCommandLine({"--model", "ZKM-420", "--all"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.allPorts);
    // The parser just records the wish for all ports; it puts no paths in the list itself.
    EXPECT_TRUE(parsed.options.portPaths.empty());

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    // A trailing --log and an empty --log= are told apart: the first lacks a value, the second has
    // one that is no file name.
    const Bad bad[] = {{{"--model", "ZKS-310", "--all", "--port", "/dev/a"}, "exclude each other"},
                       {{"--model", "ZKS-310", "--log"}, "needs a value"},
                       {{"--model", "ZKS-310", "--log="}, "needs a file name"},
                       {{"--model", "ZKS-310", "--log", "a", "--log", "b"}, "--log given twice"},
                       {{"--list-ports", "--all"}, "only used when programming"},
                       {{"--list-ports", "--log", "x"}, "only used when programming"}};
    // EXPECT rather than ASSERT inside the loop, so that the remaining rows still run after one
    // has failed.
    for (const Bad& b : bad) {
        parsed = ParseCommandLine(b.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(b.error), std::string::npos) << parsed.error;
    }
}

// Covers which combinations may carry a lot, an expected count and the request to stop once it is
// reached.
TEST(LotOptionsTest, LotExpectAndStopWhenComplete)
{
    CliParseResult parsed = ParseCommandLine({"--model", "ZKS-310", "--station", "--lot", "L-2027-014", "--expect=40",
                                              "--stop-when-complete"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.lot, "L-2027-014");
    EXPECT_EQ(parsed.options.expect, 40u);
    EXPECT_TRUE(parsed.options.stopWhenComplete);
    parsed = ParseCommandLine({"--model", "ZKS-310", "--lot", "L1"});  // a single run takes a lot, not a count
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Zero stands for no count given. It cannot be confused with a typed value, since --expect 0
    // is refused below.
    EXPECT_EQ(parsed.options.expect, 0u);
    // Two ports make a bench, so a count is accepted here without --station; the same options
    // without the ports are refused in the table below.
    parsed = ParseCommandLine({"--model", "ZKS-310", "--port", "/dev/a", "--port", "/dev/b", "--lot", "L1", "--expect", "2"});
    ASSERT_TRUE(parsed.ok) << parsed.error;

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    // The lot name may be neither empty, nor contain an escape character, nor be 65 characters
    // long. The hex escape in the second row ends before the bracket, which is no hex digit.
    // 99999999999 does not fit in 32 bits and still has to give the range message, as -3 does.
    const Bad bad[] = {
        {{"--model", "ZKS-310", "--lot", ""}, "--lot needs a name"},
        {{"--model", "ZKS-310", "--lot", "L\x1b[2J"}, "--lot needs a name"},
        {{"--model", "ZKS-310", "--lot", std::string(65, 'L')}, "--lot needs a name"},
        {{"--model", "ZKS-310", "--lot", "a", "--lot", "b"}, "--lot given twice"},
        {{"--model", "ZKS-310", "--station", "--expect", "5"}, "--expect needs --lot"},
        {{"--model", "ZKS-310", "--station", "--lot", "L", "--expect", "0"}, "from 1 to 1000000000"},
        {{"--model", "ZKS-310", "--station", "--lot", "L", "--expect", "-3"}, "from 1 to 1000000000"},
        {{"--model", "ZKS-310", "--station", "--lot", "L", "--expect", "99999999999"}, "from 1 to 1000000000"},
        {{"--model", "ZKS-310", "--lot", "L", "--expect", "5"}, "--expect is used with a bench"},
        {{"--model", "ZKS-310", "--station", "--stop-when-complete"}, "used with --station and --expect"},
        {{"--model", "ZKS-310", "--all", "--lot", "L", "--expect", "5", "--stop-when-complete"},
         "used with --station and --expect"},
        {{"--list-ports", "--lot", "L"}, "--lot is only used when programming"},
    };
    for (const Bad& b : bad) {
        parsed = ParseCommandLine(b.args);
        // Printing the expected fragment tells which row was accepted by mistake.
        EXPECT_FALSE(parsed.ok) << b.error;
        EXPECT_NE(parsed.error.find(b.error), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace norvane
