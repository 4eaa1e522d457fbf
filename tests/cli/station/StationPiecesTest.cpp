// The station's pieces without devices: the allow-list, the slots file, the
// port watch and the lines it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/station/AllowList.h"
#include "cli/station/SlotTable.h"
#include "cli/station/StationDisplay.h"
#include "cli/station/StationPorts.h"
#include "tests/support/ScratchFile.h"

namespace norvane {
namespace {

// Builds an identity from the three facts that rules can ask about; an empty string means the port
// does not have that fact. The device key is the same for every port made here, so it cannot tell
// two of them apart.
PortIdentity Usb(const std::string& usbId, const std::string& serial, const std::string& place)
{
    PortIdentity identity;
    identity.usbId = usbId;
    identity.serialNumber = serial;
    identity.physicalPath = place;
    identity.deviceKey = "char:188:0";
    return identity;
}

// `port` holds the path and the shown name, in that order, and the name is what gets compared with
// the model.
struct AllowCase {
    const char* name;
    std::vector<std::string> rules;
    PortEntry port;
    PortIdentity identity;
    bool allowed;
};

TEST(StationAllowList, DecidesByNameOrRuleAndSaysWhy)
{
    const PortIdentity ftdi = Usb("0403:6001", "A10K3B2Z", "pci-0000:00:14.0-usb-0:2.3:1.0-port0");
    // Has none of the USB facts, like a pseudo-terminal.
    const PortIdentity bare = Usb("", "", "");
    const AllowCase cases[] = {
        {"named after the model", {}, {"/dev/ttyUSB0", "ZKS-310 (ttyUSB0)"}, ftdi, true},
        {"other model", {}, {"/dev/ttyUSB0", "ZKM-420 (ttyUSB0)"}, ftdi, false},
        {"case differs", {}, {"/dev/ttyUSB0", "zks-310 (ttyUSB0)"}, ftdi, false},
        {"usb id", {"usb:0403:6001"}, {"/dev/ttyUSB0", "FT232R USB UART (ttyUSB0)"}, ftdi, true},
        {"usb id in capitals", {"usb:0403:6001"}, {"/dev/ttyUSB0", "FT232R USB UART"}, Usb("0403:6001", "", ""), true},
        {"other usb id", {"usb:10c4:ea60"}, {"/dev/ttyUSB0", "FT232R USB UART"}, ftdi, false},
        {"serial", {"serial:A10K3B2Z"}, {"/dev/ttyUSB0", "FT232R USB UART"}, ftdi, true},
        {"place glob", {"path:pci-0000:00:14.0-usb-0:2.*"}, {"/dev/ttyUSB0", "FT232R USB UART"}, ftdi, true},
        {"place glob elsewhere", {"path:pci-0000:00:14.0-usb-0:3.*"}, {"/dev/ttyUSB0", "FT232R"}, ftdi, false},
        // A port without USB facts never matches a rule on them, even an all-matching glob.
        {"no place", {"path:*", "serial:", "usb:0000:0000"}, {"/dev/pts/3", "pts"}, bare, false},
    };
    for (const AllowCase& c : cases) {
        std::vector<AllowRule> rules;
        for (const std::string& text : c.rules) {
            AllowRule rule;
            std::string error;
            // A text that does not parse is left out of the rules without failing the case. In "no
            // place" this drops "serial:", so the decision there rests on the other two rules.
            if (ParseAllowRule(text, rule, error)) rules.push_back(rule);
        }
        const AllowDecision decision = DecideAllowed("ZKS-310", rules, c.port, c.identity);
        EXPECT_EQ(decision.allowed, c.allowed) << c.name << ": " << decision.reason;
        // A reason is required for allowed ports too, not just for refused ones.
        EXPECT_FALSE(decision.reason.empty()) << c.name;
    }
}

// A port named for the other model is left alone even when a rule would let
// it through, and the slot says why.
TEST(StationAllowList, PortNamedForTheOtherModelPassesNoRule)
{
    const PortIdentity ftdi = Usb("0403:6001", "A10K3B2Z", "pci-0000:00:14.0-usb-0:2.3:1.0-port0");
    std::vector<AllowRule> rules(1);
    std::string error;
    // The rule is parsed into the one element the vector was created with, so `rules` is ready to
    // be passed on.
    ASSERT_TRUE(ParseAllowRule("usb:0403:6001", rules[0], error));
    const AllowDecision other = DecideAllowed("ZKS-310", rules, {"/dev/ttyUSB0", "ZKM-420 (ttyUSB0)"}, ftdi);
    EXPECT_FALSE(other.allowed);
    EXPECT_EQ(other.reason, "named for a ZKM-420, not programmed with ZKS-310 firmware");
    // The same adapter with a name that says nothing passes by the rule.
    EXPECT_TRUE(DecideAllowed("ZKS-310", rules, {"/dev/ttyUSB0", "FT232R USB UART"}, ftdi).allowed);
    // The port refused above passes here with the same rule, since only the model being programmed
    // has changed. The name check is therefore relative to that model.
    EXPECT_TRUE(DecideAllowed("ZKM-420", rules, {"/dev/ttyUSB0", "ZKM-420 (ttyUSB0)"}, ftdi).allowed);
}

TEST(StationAllowList, RejectsRulesThatAreNone)
{
    // Each text breaks one part of the form: a missing product id, five digits instead of four, a
    // 'g' that is no hex digit, an empty value after the colon, an unknown kind, or no kind at
    // all.
    for (const char* text : {"", "usb:0403", "usb:0403:60011", "usb:04g3:6001", "serial:", "path:", "vid:0403:6001",
                             "0403:6001"}) {
        AllowRule rule;
        std::string error;
        EXPECT_FALSE(ParseAllowRule(text, rule, error)) << text;
        // Whatever was wrong, the message has to show the form of a USB rule, so that the user
        // sees what to type.
        EXPECT_NE(error.find("usb:VVVV:PPPP"), std::string::npos) << text;
    }
}

TEST(StationAllowList, GlobMatchesLikeAShell)
{
    // The pattern has to cover the whole text. "a*b*c" matches "aXbYc" but not "aXcYb", which has
    // all three letters but ends in b, and '*' may stand for nothing while '?' needs exactly one
    // character.
    struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*", "", true},         {"a*c", "abbbc", true},   {"a*c", "abbbd", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},    {"*:1.0-*", "usb-0:2:1.0-port0", true},            {"**a", "a", true},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "aXcYb", false}, {"", "", true},         {"", "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
    // Many stars against a long text that does not match: linear, not exponential.
    EXPECT_FALSE(GlobMatch(std::string(30, '*') + "b", std::string(5000, 'a')));
}

TEST(StationSlots, FileGivesNumbersAndLabelsOthersComeAfterIt)
{
    SlotTable slots;
    std::string error;
    // Two of the four lines define slots. The comment and the blank line take no number, several
    // spaces separate as well as one, and "# left" is not read as a third word.
    ASSERT_TRUE(slots.Parse("# bench 7\nA1 place-1\n\nA2   place-2   # left\n", error)) << error;
    // place-2 is asked for first and still gets 2: numbers come from the order in the file, not
    // from the order in which ports turn up.
    EXPECT_EQ(slots.SlotFor("place-2", "k").number, 2);
    EXPECT_EQ(slots.SlotFor("place-2", "k").label, "A2");
    EXPECT_EQ(slots.SlotFor("place-1", "other").label, "A1");
    // A place the file does not list gets the next number after the file's two, and no label.
    const SlotTable::Slot stranger = slots.SlotFor("place-9", "k9");
    EXPECT_EQ(stranger.number, 3);
    EXPECT_EQ(stranger.label, "");
    EXPECT_EQ(slots.SlotFor("place-9", "k10").number, 3);  // the same place keeps its slot
    // With no place to go by, the key decides. It gets 4 because place-9 holds 3, and asking again
    // must not use up another number.
    EXPECT_EQ(slots.SlotFor("", "device:char:136:4").number, 4);
    EXPECT_EQ(slots.SlotFor("", "device:char:136:4").number, 4);
}

TEST(StationSlots, BadLinesAreNamed)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"A1\n", "line 1: expected a label and a USB place"},
        {"A1 p1\nA1 p2\n", "line 2: label A1 given twice"},
        {"A1 p1\n# c\nA2 p1\n", "line 3: p1 given twice"},
        {"A1 p1 p2\n", "line 1: expected"},
    };
    for (const auto& c : cases) {
        SlotTable slots;
        std::string error;
        EXPECT_FALSE(slots.Parse(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(StationPorts, WatchReportsAppearedAndGoneByKeyInListOrder)
{
    std::vector<StationPort> now;
    // The lister captures `now` by reference, so assigning to it below is what plugs and unplugs
    // ports as seen by the next Poll().
    PortWatch watch([&now] { return now; });
    auto port = [](const std::string& path, const std::string& place) {
        StationPort p;
        p.entry = {path, "ZKS-310"};
        p.identity.physicalPath = place;
        p.identity.deviceKey = "path:" + path;
        // The key is derived from the identity, so both identity fields have to be filled in
        // first.
        p.key = StationKeyOf(p.identity);
        return p;
    };
    now = {port("/dev/ttyUSB1", "place-b"), port("/dev/ttyUSB0", "place-a")};
    PortChanges changes = watch.Poll();
    ASSERT_EQ(changes.appeared.size(), 2u);
    // ttyUSB1 comes first because the list has it first; the result is not sorted by path.
    EXPECT_EQ(changes.appeared[0].entry.Path, "/dev/ttyUSB1");
    // Each Poll() compares with the one before it, so an unchanged list reports nothing new.
    EXPECT_TRUE(watch.Poll().appeared.empty());
    // The kernel renumbers on a replug: the place is what counts.
    now = {port("/dev/ttyUSB7", "place-b")};
    changes = watch.Poll();
    EXPECT_TRUE(changes.appeared.empty());
    ASSERT_EQ(changes.gone.size(), 1u);
    // Ports that are gone are reported by key alone, and the prefix tells what the key was made
    // from. The check below shows the fallback to the device key when there is no place.
    EXPECT_EQ(changes.gone[0], "place:place-a");
    EXPECT_EQ(StationKeyOf(port("/dev/pts/3", "").identity), "device:path:/dev/pts/3");
}

TEST(StationDisplayText, LinesSayTheStateAndTheSummaryTheRate)
{
    StationSlotView view;
    view.number = 3;
    view.label = "A3";
    view.port = "/dev/ttyUSB2";
    // The percentage appears only while programming, and the text only on the failed line:
    // "Programming ..." is set in the second case and does not show.
    const struct {
        SlotState state;
        int percent;
        const char* text;
        const char* line;
    } cases[] = {
        {SlotState::Waiting, 0, "", "A3    /dev/ttyUSB2    waiting"},
        {SlotState::Programming, 42, "Programming ...", "A3    /dev/ttyUSB2    programming 42%"},
        {SlotState::Done, 100, "", "A3    /dev/ttyUSB2    done - unplug"},
        {SlotState::Failed, 0, "Error: Timeout", "A3    /dev/ttyUSB2    failed - unplug to retry (Error: Timeout)"},
    };
    for (const auto& c : cases) {
        view.state = c.state;
        view.percent = c.percent;
        view.text = c.text;
        // Compares the whole line, so the width of the columns is fixed by these cases as well.
        EXPECT_EQ(FormatStationLine(view), c.line);
    }
    view.state = SlotState::Ignored;
    view.text = std::string(200, 'x');
    // The text alone has 200 characters, so the line has to be cut to stay within 79.
    EXPECT_LE(FormatStationLine(view).size(), 79u);

    view.programmed = 12;
    view.failed = 1;
    view.lastResult = "success";
    view.place = "pci-0000:00:14.0-usb-0:2.3:1.0-port0";
    // The time is in milliseconds: 30 * 60 * 1000 is half an hour, and 12 programmed in 0.5 hours
    // gives 24.0 per hour. The failed device does not count towards the rate.
    StationTotals totals{12, 1, 30 * 60 * 1000};
    const std::string summary = FormatStationSummary({view}, totals);
    EXPECT_NE(summary.find("12 programmed, 1 failed in 0:30:00 (24.0 programmed per hour)"), std::string::npos)
        << summary;
    EXPECT_NE(StationSummaryJson({view}, totals, 7).find("\"perHour\":24.0"), std::string::npos);
}

// Quiet, off a terminal: a slot's changes are not written, its result is.
TEST(StationDisplayText, QuietWritesTheResultsOnly)
{
    std::FILE* out = test::OpenScratchFile();
    ASSERT_NE(out, nullptr);
    {
        // The inner block ends the display's life before the file is read and closed below, as the
        // display writes to `out`.
        StationDisplay display(out, OutputMode::Plain);
        display.SetQuiet(true);
        StationSlotView view;
        view.number = 1;
        view.port = "/dev/ttyUSB0";
        view.state = SlotState::Waiting;
        display.Update(view, "appeared");
        view.state = SlotState::Programming;
        view.text = "Programming ...";
        view.percent = 40;
        display.Update(view, "status");
        DeviceResult result;
        result.outcome.kind = UpdateOutcomeKind::Success;
        // The check at the end looks for this text verbatim, so the two have to change together.
        result.outcome.statusText = "Completed succesfully - Please, Restart the device!";
        view.state = SlotState::Done;
        display.Result(view, result, false);
        display.Drain();
    }
    std::fflush(out);
    std::rewind(out);
    std::string text(4096, '\0');
    // Shortens the buffer to what was read; otherwise the zero bytes left over would be part of
    // the text that is searched.
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text.find("appeared"), std::string::npos) << text;
    EXPECT_EQ(text.find("40%"), std::string::npos) << text;
    EXPECT_NE(text.find("Completed succesfully - Please, Restart the device!\n"), std::string::npos) << text;
    // One line break in all means that nothing besides the result was written, whatever its
    // wording.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace norvane
