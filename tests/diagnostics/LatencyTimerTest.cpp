// The adapter latency timer over a fixture sysfs tree: found through the tty
// name (links followed), lowered to 1 ms where writable, and the hint line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "diagnostics/LatencyTimerHint.h"
#include "tests/support/WithoutRoot.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder to play the sysfs root, named by process ID and test name so that
// test processes running side by side do not share one.
class LatencyTimerTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("norvane-latency-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process ID would bring stale timer files
        // into this one.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // The error-code overloads keep a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // <root>/class/tty/<name>/device/latency_timer holding `text`.
    fs::path Attribute(const std::string& name, const std::string& text)
    {
        const fs::path dir = root / "class" / "tty" / name / "device";
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(dir / "latency_timer") << text;
        return dir / "latency_timer";
    }

    // Returns the first line without its newline, so "16\n" and "16" compare alike.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    }
};

TEST_F(LatencyTimerTest, HighTimerIsLoweredToOneMillisecond)
{
    const fs::path attribute = Attribute("ttyUSB0", "16\n");
    // The port path supplies only the tty name; the attribute is looked up below the fixture root,
    // here class/tty/ttyUSB0/device/latency_timer.
    const LatencyTimerState state = LowerLatencyTimer("/dev/ttyUSB0", root.string());
    EXPECT_TRUE(state.present);
    EXPECT_EQ(state.attributePath, attribute.string());
    // The value found stays in foundMs after the write, while currentMs holds what applies now.
    EXPECT_EQ(state.foundMs, 16u);
    EXPECT_EQ(state.currentMs, 1u);
    EXPECT_TRUE(state.lowered);
    EXPECT_EQ(Read(attribute), "1");
    EXPECT_EQ(LatencyTimerHint(state, 250), "");
}

TEST_F(LatencyTimerTest, TimerAtOneAndPortsWithoutTheSettingAreLeftAlone)
{
    const fs::path attribute = Attribute("ttyUSB1", "1\n");
    const LatencyTimerState atOne = LowerLatencyTimer("/dev/ttyUSB1", root.string());
    EXPECT_TRUE(atOne.present);
    EXPECT_FALSE(atOne.lowered);
    EXPECT_EQ(atOne.currentMs, 1u);

    // ttyS0 has a device folder but no timer file, ttyACM3 has no entry at all, and the last two
    // paths contain no tty name.
    fs::create_directories(root / "class" / "tty" / "ttyS0" / "device");
    for (const char* path : {"/dev/ttyS0", "/dev/ttyACM3", "", "/"}) {
        const LatencyTimerState none = LowerLatencyTimer(path, root.string());
        EXPECT_FALSE(none.present) << path;
        EXPECT_EQ(LatencyTimerHint(none, 250), "") << path;
    }
    // A timer file that holds no number counts as no timer, even though the file exists.
    Attribute("ttyUSB2", "garbage\n");
    EXPECT_FALSE(LowerLatencyTimer("/dev/ttyUSB2", root.string()).present);
}

TEST_F(LatencyTimerTest, LinkToTheDeviceNodeNamesTheRealTty)
{
    const fs::path attribute = Attribute("ttyUSB7", "16\n");
    fs::create_directories(root / "dev" / "serial" / "by-id");
    // An ordinary file stands in for the device node; it has to exist for the link to resolve to a
    // real path.
    std::ofstream(root / "dev" / "ttyUSB7").put('\0');
    const fs::path link = root / "dev" / "serial" / "by-id" / "usb-Norvane_ZKS-310-if00-port0";
    fs::create_symlink(root / "dev" / "ttyUSB7", link);
    // No class/tty entry carries the link's own name, so the timer can be found only by resolving
    // the link to ttyUSB7 first.
    const LatencyTimerState state = LowerLatencyTimer(link.string(), root.string());
    EXPECT_TRUE(state.present);
    EXPECT_TRUE(state.lowered);
    EXPECT_EQ(Read(attribute), "1");
}

// Root writes read-only files: the look runs without root (as "nobody").
TEST_F(LatencyTimerTest, ReadOnlyTimerStaysAndTheHintNamesItAndItsCost)
{
    const fs::path attribute = Attribute("ttyUSB3", "16\n");
    fs::permissions(attribute, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The result comes back as one string, so the state is flattened to a first line such as "1 0
    // 16" (present, lowered, current value), with the hint after the newline.
    const std::optional<std::string> seen = test::RunWithoutRoot([&] {
        const LatencyTimerState state = LowerLatencyTimer("/dev/ttyUSB3", root.string());
        return std::to_string(state.present) + " " + std::to_string(state.lowered) + " " +
               std::to_string(state.currentMs) + "\n" + LatencyTimerHint(state, 250);
    });
    ASSERT_TRUE(seen.has_value()) << "the look without root did not finish";
    // Splits at the first newline only, which leaves the whole hint in the remainder.
    const size_t lineEnd = seen->find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << *seen;
    EXPECT_EQ(seen->substr(0, lineEnd), "1 0 16") << "present, not lowered, still 16 ms";
    // Read again from the file itself, to show that the attempt left the old value in place.
    EXPECT_EQ(Read(attribute), "16");
    const std::string hint = seen->substr(lineEnd + 1);
    EXPECT_NE(hint.find(attribute.string()), std::string::npos) << hint;
    EXPECT_NE(hint.find("16 ms"), std::string::npos) << hint;
}

TEST(LatencyTimerHint, NamesTheSettingTheValueAndWhatItCostsPerRun)
{
    LatencyTimerState state;
    state.present = true;
    state.attributePath = "/sys/class/tty/ttyUSB0/device/latency_timer";
    state.foundMs = 16;
    state.currentMs = 16;
    // The expected cost fits 250 replies that each lose the 15 ms between 16 ms and the 1 ms
    // setting: 250 × 15 = 3750 ms, shown as 3.8 s. Counting the full 16 ms would give 4.0 s.
    EXPECT_EQ(LatencyTimerHint(state, 250),
              "Hint: the adapter's latency timer is 16 ms (/sys/class/tty/ttyUSB0/device/latency_timer); each "
              "reply may wait that long, up to 3.8 s per run. As root: echo 1 > "
              "/sys/class/tty/ttyUSB0/device/latency_timer");
}

}  // namespace
}  // namespace norvane
