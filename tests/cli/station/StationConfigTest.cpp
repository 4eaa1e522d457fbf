/*
 * Checks how a station settings file becomes command line options, first as text and then through
 * real files. The table-driven cases hand text straight to StationConfigOptions and compare either
 * the option list or a part of the error. The fixture tests write files into a folder of their
 * own, pass a command line with --config through ExpandConfigFiles, and in one test give the
 * result to ParseCommandLine. Expansion and checking are thus two steps: a bad value can pass the
 * first and is refused by the second.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/output/PrintableText.h"
#include "cli/station/StationConfig.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// A null `error` marks a text that must read, and then `options` is compared in full and in order.
// Otherwise `options` is not looked at and `error` must occur somewhere in the message.
struct ConfigCase {
    const char* name;
    const char* text;
    std::vector<std::string> options;  // when it reads
    const char* error;                 // part of the error otherwise
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConfigCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class StationConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(StationConfigTest, GivesTheOptionsOrSaysWhichLineIsWrong)
{
    const ConfigCase& c = GetParam();
    // The second argument is only the name that errors begin with, as in "station-a.conf:2:"; no
    // such file exists here.
    const ConfigExpansion result = StationConfigOptions(c.text, "station-a.conf");
    if (c.error == nullptr) {
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.args, c.options);
    } else {
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

// Between them the cases fix the line rules: spaces around the setting and the value are dropped,
// and comments and blank lines give no option but still count as lines. Only the first '=' splits,
// so "allow = path:*=x*" gives "--allow=path:*=x*". Values keep their case, as zks-310 does.
const ConfigCase kConfigCases[] = {
    {"Everything",
     "# bench 7\nmodel = zks-310\nallow = usb:0403:6001\nallow=serial:FT12345\n\n"
     "  slots = /etc/norvane/bench7.slots  \nlog = /var/log/norvane/station-a.jsonl\nmax-parallel = 8\n",
     {"--model=zks-310", "--allow=usb:0403:6001", "--allow=serial:FT12345", "--slots=/etc/norvane/bench7.slots",
      "--log=/var/log/norvane/station-a.jsonl", "--max-parallel=8"},
     nullptr},
    {"WindowsLineEnds", "model = ZKM-420\r\n# note\r\n", {"--model=ZKM-420"}, nullptr},
    {"ValueWithEquals", "allow = path:*=x*\n", {"--allow=path:*=x*"}, nullptr},
    {"Empty", "# nothing set\n\n", {}, nullptr},
    {"UnknownSetting", "model = ZKS-310\nport = /dev/ttyUSB0\n", {}, "station-a.conf:2: unknown setting 'port'"},
    {"NoEquals", "model ZKS-310\n", {}, "station-a.conf:1: not 'setting = value'"},
    {"NoValue", "slots =\n", {}, "station-a.conf:1: 'slots' has no value"},
    {"DashedSetting", "--model = ZKS-310\n", {}, "unknown setting '--model'"},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, StationConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name in the path keeps the tests of this fixture out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("norvane-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir_ / name;
        // Binary mode writes the text byte for byte. The temporary stream is closed at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir_;
};

// --config stands for the file's options at its place; the result goes
// through the same checks as a typed command line.
TEST_F(ConfigFileTest, ExpandsInPlaceAndTheOptionsAreCheckedAsTyped)
{
    const std::string file = Write("station-a.conf", "model = zks-310\nallow = usb:0403:6001\nmax-parallel = 2\n");
    const ConfigExpansion expanded = ExpandConfigFiles({"--station", "--config", file, "--json"});
    ASSERT_TRUE(expanded.ok) << expanded.error;
    EXPECT_EQ(expanded.args, (std::vector<std::string>{"--station", "--model=zks-310", "--allow=usb:0403:6001",
                                                       "--max-parallel=2", "--json"}));
    const CliParseResult parsed = ParseCommandLine(expanded.args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, CliCommand::Station);
    EXPECT_EQ(parsed.options.deviceIndex, 0);
    EXPECT_EQ(parsed.options.maxParallel, 2);
    EXPECT_EQ(parsed.options.allowRules.size(), 1u);

    // A value the options refuse is refused as if typed.
    const std::string bad = Write("station-b.conf", "model = ZKS-310\nmax-parallel = 0\n");
    const ConfigExpansion badExpanded = ExpandConfigFiles({"--station", "--config=" + bad});
    // The expansion succeeds although max-parallel is 0, because ranges are checked by
    // ParseCommandLine and not here.
    ASSERT_TRUE(badExpanded.ok);
    const CliParseResult refused = ParseCommandLine(badExpanded.args);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("--max-parallel needs a number"), std::string::npos) << refused.error;
}

TEST_F(ConfigFileTest, AMissingFileOrValueIsOneClearError)
{
    const std::string missing = (dir_ / "station-none.conf").string();
    const ConfigExpansion gone = ExpandConfigFiles({"--station", "--config", missing});
    EXPECT_FALSE(gone.ok);
    // The message shows the path in its printable form, so the expected text has to go through
    // PrintableText as well.
    EXPECT_NE(gone.error.find("cannot read the settings file " + PrintableText(missing)), std::string::npos) << gone.error;
    // A folder (or a FIFO, a device) is refused at once, not read.
    const ConfigExpansion folder = ExpandConfigFiles({"--station", "--config", dir_.string()});
    EXPECT_FALSE(folder.ok);
    EXPECT_NE(folder.error.find("cannot read the settings file"), std::string::npos) << folder.error;
    EXPECT_FALSE(ExpandConfigFiles({"--station", "--config"}).ok);
    EXPECT_FALSE(ExpandConfigFiles({"--config="}).ok);
    // A file far longer than settings ever are.
    const std::string huge = Write("huge.conf", std::string(100 * 1024, '#'));
    const ConfigExpansion tooLong = ExpandConfigFiles({"--config", huge});
    EXPECT_FALSE(tooLong.ok);
    EXPECT_NE(tooLong.error.find("cannot read the settings file"), std::string::npos) << tooLong.error;
}

}  // namespace
}  // namespace norvane
