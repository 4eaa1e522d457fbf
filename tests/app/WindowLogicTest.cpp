/*
 * Drives the window's logic through a recording view, a fake port list and a worker starter that
 * only stores the thread bodies. A test calls the handlers a user would set off, runs the stored
 * body with RunLast(), and then lets the view deliver the queued notifications to the window. A
 * run's status, reason line and Close button change only on that delivery, so the state between a
 * run's end and its display can be checked too. Tables of cases cover models, port selection,
 * command lines, failure reasons and failing runs. The last test leaves the starter out and runs
 * the real update job on a system thread.
 */
#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/TZKxUpdater.h"
#include "update/UpdateJob.h"
#include "tests/update/FakeRunSteps.h"
#include "app/UpdateMessages.h"
#include "firmware/FirmwareCatalogue.h"
#include "common/Exception.h"
#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/RecordingView.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using test::RecordingView;

// One test settles a run with this text by hand, and the whole-run test expects the real job to
// end with it, so it must equal the job's own text exactly.
constexpr const char* kCompleted = "Completed succesfully - Please, Restart the device!";

// Starts nothing at once: keeps the worker's body so the test runs it on its
// own thread when it wants, as if the thread had been scheduled then.
class HeldWorkers {
public:
    // The returned function keeps a pointer to this object and reads `refuse` at each start, so
    // the object must outlive the window that uses it.
    WorkerStarter Starter()
    {
        return [this](std::function<void()> body) -> std::unique_ptr<WorkerHandle> {
            if (refuse) {
                // Thrown before the body is stored, so a refused start leaves `bodies` empty. A
                // std::thread that cannot start also throws an exception derived from
                // std::runtime_error.
                throw std::runtime_error("no thread");
            }
            bodies.push_back(std::move(body));
            // There is no thread behind the handle; it only counts how often the window joins.
            return std::make_unique<Handle>(*this);
        };
    }

    // Needs a started worker, since back() on an empty vector is undefined. The body stays in the
    // list after it ran, so the size still counts the workers started.
    void RunLast() { bodies.back()(); }

    bool refuse = false;
    std::vector<std::function<void()>> bodies;
    // Raised by each Join(), so a test can tell that the window ended its worker exactly once.
    int joins = 0;

private:
    class Handle final : public WorkerHandle {
    public:
        explicit Handle(HeldWorkers& owner) : owner_(owner) {}
        void Join() override { ++owner_.joins; }

    private:
        HeldWorkers& owner_;
    };
};

// Tests keep their window in a local variable, so it is destroyed before the view, workers and
// requests that it and its callbacks refer to.
class WindowLogicTest : public ::testing::Test {
protected:
    // A window over the fake port list, its workers held, its update run
    // replaced by `runUpdate`.
    std::unique_ptr<TZKxUpdater> MakeWindow(UpdateRunner runUpdate = {})
    {
        WindowServices services;
        services.ports = test::MakeFakePorts(ports);
        services.startWorker = workers.Starter();
        // Without a runner of its own, a test gets one that records the request and reports 42%.
        // Settling without a text leaves the last status standing, so this run posts one status
        // message and then the finished one.
        services.runUpdate = runUpdate ? std::move(runUpdate)
                                       : [this](const UpdateRequest& request, UpdateStatusSink& sink) {
                                             requests.push_back(request);
                                             test::ProgrammingAt(sink, 42);
                                             test::SettleWith(sink);
                                         };
        return std::make_unique<TZKxUpdater>(view, std::move(services));
    }

    // Chooses ZKS-310 on a list holding one matching port and presses "Program".
    std::unique_ptr<TZKxUpdater> StartedWindow(UpdateRunner runUpdate = {})
    {
        *ports = {{"/dev/ttyUSB2", "ZKS-310 (COM7)"}};
        // The window reads the ports while it is built, so the list must be filled first. On
        // return the worker's body is stored but has not run; a test calls RunLast() when it wants
        // the run to happen.
        auto window = MakeWindow(std::move(runUpdate));
        window->FormShow();
        window->BTN_ZKS_310Click();
        window->BTN_ProgramClick();
        return window;
    }

    // Exactly one worker was started; run, it asked for `path` with `deviceIndex`.
    void ExpectOneRunOn(const std::string& path, int32_t deviceIndex)
    {
        // The check comes first because RunLast() needs a stored body. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_EQ(workers.bodies.size(), 1u);
        workers.RunLast();
        // Only the default runner of MakeWindow() records requests, so this helper does not work
        // for a window with a runner of its own.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].portPath, path);
        EXPECT_EQ(requests[0].deviceIndex, deviceIndex);
    }

    // Shared with the fake discovery: what a test changes here is found at the next enumeration,
    // not before.
    std::shared_ptr<std::vector<PortEntry>> ports = std::make_shared<std::vector<PortEntry>>();
    RecordingView view;
    HeldWorkers workers;
    // Filled when the stored body runs, not when Program is pressed, so it stays empty until
    // RunLast().
    std::vector<UpdateRequest> requests;
};

TEST_F(WindowLogicTest, StartsOnTheModelPanelWithNothingSelected)
{
    *ports = {{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyX", ""}, {"/dev/ttyUSB0", "ZKS-310 (COM7)"}};
    auto window = MakeWindow();
    // Before FormShow() the constructor has already chosen the panel and disabled both buttons,
    // and with no run going the window may close.
    EXPECT_EQ(view.panel, WindowPanel::DeviceSelect);
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Program));
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Close));
    EXPECT_TRUE(window->FormCloseQuery());

    window->FormShow();
    // The port without a name keeps its place as an empty entry. Dropping it would shift the later
    // entries against the ports they stand for.
    EXPECT_EQ(view.entries, (std::vector<std::string>{"ttyS0", "", "ZKS-310 (COM7)"}));
    // The third port is named for a ZKS-310, yet nothing is selected as long as no model has been
    // chosen.
    EXPECT_EQ(view.selection, -1);
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Program));
}

// A row names the click handler by member pointer, so one test body serves both models.
struct ModelCase {
    const char* name;
    void (TZKxUpdater::*click)();
    // Expected in two labels, LB_AUX1 and LB_AUX_COPY1.
    const char* heading;
    const char* instruction;
    const char* version;
};

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of the row
// type. Without it a failure would print the row as raw bytes.
void PrintTo(const ModelCase& row, std::ostream* out) { *out << row.name; }

class ModelChoiceTest : public WindowLogicTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelChoiceTest, WritesThePortPanelLabels)
{
    const ModelCase& model = GetParam();
    // FormShow() is not called: the labels depend on the model click alone.
    auto window = MakeWindow();
    ((*window).*model.click)();
    EXPECT_EQ(view.panel, WindowPanel::PortSelect);
    EXPECT_EQ(view.Label(WindowLabel::LB_AUX1), model.heading);
    EXPECT_EQ(view.Label(WindowLabel::LB_AUX_COPY1), model.heading);
    EXPECT_EQ(view.Label(WindowLabel::LB_AUX2), model.instruction);
    EXPECT_EQ(view.Label(WindowLabel::LB_AUX3), model.version);
    // The model button that had the keyboard is hidden now.
    EXPECT_EQ(view.focus, WindowControl::CB_Ports);
}

// The last argument builds the test names. GoogleTest allows only letters, digits and underscores
// there, hence ZKS310 without the dash.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelChoiceTest,
    ::testing::Values(
        ModelCase{"ZKS310", &TZKxUpdater::BTN_ZKS_310Click,
                  "ZKS-310 Norvane Controller Firmware Updater",
                  "Select the ZKS-310 COM Port from below",
                  "Norvane Controller Firmware Version to flash is 6.1.1"},
        ModelCase{"ZKM420", &TZKxUpdater::BTN_ZKM_420Click,
                  "ZKM-420 Norvane Controller Firmware Updater",
                  "Select the ZKM-420 COM Port from below",
                  "Norvane Controller Firmware Version to flash is 6.0.0"}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

struct PreselectionCase {
    const char* name;
    void (TZKxUpdater::*click)();
    // The index expected in the port list, or -1 for no selection.
    int32_t selected;
};

void PrintTo(const PreselectionCase& row, std::ostream* out) { *out << row.name; }

class PreselectionTest : public WindowLogicTest,
                         public ::testing::WithParamInterface<PreselectionCase> {};

// For ZKS-310 the entries at 4 and 5 both match and the earlier wins. For ZKM-420 the only
// candidate is entry 6, which has just six characters, so the result is -1. The literal of entry 3
// is split in two because a hex escape would otherwise swallow the digits 310 that follow it.
TEST_P(PreselectionTest, FirstExactMatchOfTheFirstSevenCharacters)
{
    // Lower case, too short, a non-ASCII look-alike, and two matches.
    *ports = {{"/dev/ttyS0", "ttyS0"},
              {"/dev/ttyUSB0", "zks-310 (COM3)"},
              {"/dev/ttyUSB1", "ZKS-31"},
              {"/dev/ttyUSB5", "ZKS\xe2\x80\x91" "310 (COM5)"},
              {"/dev/ttyUSB2", "ZKS-310 (COM7)"},
              {"/dev/ttyUSB3", "ZKS-310 (COM8)"},
              {"/dev/ttyUSB4", "ZKM-42"}};
    const PreselectionCase& row = GetParam();
    auto window = MakeWindow();
    window->FormShow();
    ((*window).*row.click)();
    // Ports that match no model are listed all the same; the match only decides the selection.
    EXPECT_EQ(view.entries.size(), ports->size());
    EXPECT_EQ(view.selection, row.selected);
    EXPECT_EQ(view.Enabled(WindowControl::BTN_Program), row.selected >= 0);

    // A pick by hand enables "Program"; picking nothing disables it.
    window->CB_PortsChange(0);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Program));
    window->CB_PortsChange(-1);
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Program));
    // The size is one past the last valid index, here 7 for the entries 0 to 6. It must count as
    // no pick and not reach beyond the list.
    window->CB_PortsChange(static_cast<int32_t>(ports->size()));
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Program));
    // Entry 1 is the expected selection of neither model, so a refresh that kept the pick would be
    // noticed.
    window->CB_PortsChange(1);

    // A refresh drops the pick and selects as after choosing the model.
    window->BTN_RefreshPortsClick();
    EXPECT_EQ(view.selection, row.selected);
    EXPECT_EQ(view.Enabled(WindowControl::BTN_Program), row.selected >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, PreselectionTest,
    ::testing::Values(PreselectionCase{"ZKS310", &TZKxUpdater::BTN_ZKS_310Click, 4},
                      PreselectionCase{"ZKM420", &TZKxUpdater::BTN_ZKM_420Click, -1}),
    [](const ::testing::TestParamInfo<PreselectionCase>& info) {
        return std::string(info.param.name);
    });

// The ports are read when the window is built, when a model is chosen and on a refresh. FormShow()
// only lists what was read last.
TEST_F(WindowLogicTest, RefreshEnumeratesAgainButShowingDoesNot)
{
    auto window = MakeWindow();
    ports->push_back({"/dev/ttyACM0", "ZKM-420 (COM4)"});
    // Showing lists what the constructor found.
    window->FormShow();
    EXPECT_TRUE(view.entries.empty());
    // The port added after construction appears now, because choosing a model reads the ports
    // again before it selects.
    window->BTN_ZKM_420Click();
    EXPECT_EQ(view.entries, (std::vector<std::string>{"ZKM-420 (COM4)"}));
    EXPECT_EQ(view.selection, 0);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Program));

    // The port goes: the refresh leaves nothing selected and "Program" disabled.
    ports->clear();
    window->BTN_RefreshPortsClick();
    EXPECT_TRUE(view.entries.empty());
    EXPECT_EQ(view.selection, -1);
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Program));
    // The handler is called although its button is disabled: it has to refuse by itself when no
    // port is selected, and start no worker.
    window->BTN_ProgramClick();
    EXPECT_EQ(view.panel, WindowPanel::PortSelect);
    EXPECT_TRUE(workers.bodies.empty());
}

// With the command line the model comes before FormShow(), the reverse of a user's order. Filling
// the list again on show must not lose the selection.
TEST_F(WindowLogicTest, ShowingAfterACommandLineModelSelectsTheSamePortAgain)
{
    *ports = {{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB1", "ZKM-420 (COM9)"}};
    auto window = MakeWindow();
    // The empty lambda takes the place of the help box, which this command line does not ask for.
    ApplyCommandLine({"norvane-updater", "/ZKM-420"}, *window, [] {});
    EXPECT_EQ(view.selection, 1);
    window->FormShow();
    EXPECT_EQ(view.entries.size(), 2u);
    EXPECT_EQ(view.selection, 1);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Program));
    window->BTN_ProgramClick();
    ASSERT_EQ(workers.bodies.size(), 1u);
    workers.RunLast();
    ASSERT_EQ(requests.size(), 1u);
    // The selection must hold as the window's own state too, not only in the view: the run gets
    // the path of entry 1.
    EXPECT_EQ(requests[0].portPath, "/dev/ttyUSB1");
    EXPECT_EQ(requests[0].deviceIndex, kDeviceIndexZKM420);
}

struct CommandLineCase {
    const char* name;
    // Without the program name, which the test puts in front.
    std::vector<std::string> arguments;
    const char* heading;  // empty: the model panel stays
    int helpBoxes;
};

void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }

class CommandLineTest : public WindowLogicTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

// The help box is replaced by a counter that also notes the heading at its first call, which shows
// whether help came before or after the model choice.
TEST_P(CommandLineTest, SelectsTheFirstModelAndShowsHelpUntilThen)
{
    const CommandLineCase& row = GetParam();
    auto window = MakeWindow();
    std::vector<std::string> arguments{"norvane-updater"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    int helpBoxes = 0;
    // A heading that was never noted stays "none" and so differs from the empty heading expected
    // before a model is chosen.
    std::string headingAtFirstHelp = "none";
    ApplyCommandLine(arguments, *window, [&] {
        // The increment after the comparison lets only the first call store the heading; later
        // calls just count.
        if (helpBoxes++ == 0) {
            headingAtFirstHelp = view.Label(WindowLabel::LB_AUX1);
        }
    });
    EXPECT_EQ(helpBoxes, row.helpBoxes);
    if (helpBoxes > 0) {
        // The help box comes before any model is chosen.
        EXPECT_EQ(headingAtFirstHelp, "");
    }
    EXPECT_EQ(view.Label(WindowLabel::LB_AUX1), row.heading);
    // An empty heading in the row means that no model was recognised, so the window must still
    // stand on its first panel.
    EXPECT_EQ(view.panel, *row.heading == '\0' ? WindowPanel::DeviceSelect : WindowPanel::PortSelect);
}

constexpr const char* kZks = "ZKS-310 Norvane Controller Firmware Updater";
constexpr const char* kZkm = "ZKM-420 Norvane Controller Firmware Updater";

// HelpThenModel and StopsAtModel differ in order: help before a model gives 1 box, help after it
// gives 0, as reading stops at the model. HelpTwice never meets a model and so gives 2 boxes.
// Unknown options are skipped without a box.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"None", {}, "", 0},
        CommandLineCase{"Upper", {"/ZKS-310"}, kZks, 0},
        CommandLineCase{"Lower", {"/zks-310"}, kZks, 0},
        CommandLineCase{"Mixed", {"/Zkm-420"}, kZkm, 0},
        CommandLineCase{"NoDash", {"/ZKS310"}, "", 0},
        CommandLineCase{"NoSlash", {"ZKS-310"}, "", 0},
        CommandLineCase{"DashInsteadOfSlash", {"-ZKS-310"}, "", 0},
        CommandLineCase{"NonAsciiNotUpperCased", {"/h\xc3\xa9lp"}, "", 0},
        CommandLineCase{"FirstModelWins", {"/ZKS-310", "/ZKM-420"}, kZks, 0},
        CommandLineCase{"StopsAtModel", {"/ZKS-310", "/HELP"}, kZks, 0},
        CommandLineCase{"HelpThenModel", {"/HELP", "/ZKM-420"}, kZkm, 1},
        CommandLineCase{"HelpTwice", {"/HELP", "/help"}, "", 2},
        CommandLineCase{"UnknownThenModel", {"/X", "/ZKM-420"}, kZkm, 0}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(WindowLogicTest, ProgramStartsOneWorkerOnTheChosenPort)
{
    *ports = {{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB2", "ZKS-310 (COM7)"}};
    auto window = MakeWindow();
    window->FormShow();
    window->BTN_ZKS_310Click();
    // Choosing the model selected entry 1. Picking entry 0 by hand shows that the run takes the
    // user's port and not the matching one.
    window->CB_PortsChange(0);
    window->BTN_ProgramClick();
    EXPECT_EQ(view.panel, WindowPanel::Program);
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Close));
    // The stored body has not run yet, but from the start of the worker until its finished
    // notification the window must stay open.
    EXPECT_FALSE(window->FormCloseQuery());

    // Never back, and one update per window.
    window->BTN_ProgramClick();
    // Called in spite of the hidden or disabled controls: each handler must itself do nothing once
    // the update has started.
    window->BTN_ZKM_420Click();
    window->BTN_RefreshPortsClick();
    window->CB_PortsChange(1);
    window->BTN_CloseClick();
    EXPECT_EQ(view.panel, WindowPanel::Program);
    EXPECT_EQ(view.terminations, 0);
    ASSERT_EQ(workers.bodies.size(), 1u);

    workers.RunLast();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].portPath, "/dev/ttyS0");
    EXPECT_EQ(requests[0].deviceIndex, kDeviceIndexZKS310);
    // The window supplies the firmware with the request. ASSERT guards the dereference in the next
    // check.
    ASSERT_NE(requests[0].firmware, nullptr);
    EXPECT_EQ(requests[0].firmware->at(kDeviceIndexZKS310).data,
              BuiltInFirmware().at(kDeviceIndexZKS310).data);
}

// The percentages tried are both ends of the range and one value between them.
class StatusNotificationTest : public WindowLogicTest,
                               public ::testing::WithParamInterface<int32_t> {};

TEST_P(StatusNotificationTest, ShowsTextPercentageAndBar)
{
    const int32_t percent = GetParam();
    auto window = StartedWindow([percent](const UpdateRequest&, UpdateStatusSink& sink) {
        test::ProgrammingAt(sink, percent);
        test::SettleWith(sink);
    });
    workers.RunLast();
    // Taken after the run but before delivery, so the difference counts only the repaints made by
    // the notifications.
    const int repaintsBefore = view.repaints;
    // One status and one finished message. The second also repaints, and it shows the same text
    // again because the run settled without one.
    EXPECT_EQ(view.Deliver(*window), 2);
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), "Programming ...");
    EXPECT_EQ(view.Label(WindowLabel::LB_Progress), std::to_string(percent) + "%");
    EXPECT_EQ(view.progress, percent);
    EXPECT_EQ(view.repaints, repaintsBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(Percentages, StatusNotificationTest, ::testing::Values(0, 42, 100));

// A port whose name says it serves the other model: the window asks first,
// and only Yes starts the run. Names that say nothing, or the chosen model,
// start it without a question.
TEST_F(WindowLogicTest, PortNamedForTheOtherModelIsProgrammedOnlyAfterYes)
{
    *ports = {{"/dev/ttyUSB0", "ZKM-420 (ttyUSB0)"}, {"/dev/ttyUSB1", "USB Serial (ttyUSB1)"}};
    auto window = MakeWindow();
    window->FormShow();
    window->BTN_ZKS_310Click();
    // No port is named for a ZKS-310, so nothing was selected and the port has to be picked by
    // hand.
    window->CB_PortsChange(0);
    ASSERT_TRUE(view.Enabled(WindowControl::BTN_Program));

    // Set before the click, because the answer is needed while BTN_ProgramClick() is still
    // running.
    view.answerYes = false;
    window->BTN_ProgramClick();
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{"The port ZKM-420 (ttyUSB0) is named for a ZKM-420. Program it with ZKS-310 "
                                        "firmware?"}));
    // No takes the window back to where it was: no worker, the same panel, the focus on the list,
    // and free to close.
    EXPECT_TRUE(workers.bodies.empty());
    EXPECT_EQ(view.panel, WindowPanel::PortSelect);
    EXPECT_EQ(view.focus, WindowControl::CB_Ports);
    EXPECT_TRUE(window->FormCloseQuery());

    // The user may choose another port after No; this one says nothing.
    window->CB_PortsChange(1);
    window->BTN_ProgramClick();
    // Still the one question from before: the second port's name mentions no model.
    EXPECT_EQ(view.questions.size(), 1u);
    ExpectOneRunOn("/dev/ttyUSB1", kDeviceIndexZKS310);
}

// The same check with the models exchanged, so that neither direction of the question is tied to
// one model.
TEST_F(WindowLogicTest, YesProgramsThePortNamedForTheOtherModel)
{
    *ports = {{"/dev/ttyUSB3", "ZKS-310 (ttyUSB3)"}};
    auto window = MakeWindow();
    window->FormShow();
    window->BTN_ZKM_420Click();
    window->CB_PortsChange(0);
    view.answerYes = true;
    window->BTN_ProgramClick();
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{"The port ZKS-310 (ttyUSB3) is named for a ZKS-310. Program it with ZKM-420 "
                                        "firmware?"}));
    EXPECT_EQ(view.panel, WindowPanel::Program);
    ExpectOneRunOn("/dev/ttyUSB3", kDeviceIndexZKM420);
}

struct ReasonCase {
    const char* name;
    UpdateOutcome outcome;
    // Fragments looked for one by one, so their order and the words between them are left open.
    std::vector<const char*> parts;  // what the reason line must hold
};

void PrintTo(const ReasonCase& row, std::ostream* out) { *out << row.name; }

// Builds an outcome from the fields the reason line may depend on. The defaults describe a run
// that failed with no port error, no lost line and a device whose flash was not touched, so a row
// names only what makes it special.
UpdateOutcome Failed(UpdateOutcomeKind kind, const char* status, PortOpenFailure failure = PortOpenFailure::None,
                     const char* systemText = "", bool lineLost = false, const char* engineMessage = "",
                     DeviceHolds holds = DeviceHolds::Reset)
{
    UpdateOutcome outcome;
    outcome.deviceHolds = holds;
    outcome.kind = kind;
    outcome.statusText = status;
    outcome.portFailure = failure;
    outcome.portSystemText = systemText;
    outcome.lineLost = lineLost;
    outcome.engineMessage = engineMessage;
    return outcome;
}

class ReasonLineTest : public WindowLogicTest, public ::testing::WithParamInterface<ReasonCase> {};

// The line under the status comes with the finished notification, the
// status itself stays the system's text.
TEST_P(ReasonLineTest, ShowsWhyUnderTheStatus)
{
    const ReasonCase& row = GetParam();
    // Capturing the row by reference is sound because GoogleTest keeps the parameter alive for the
    // whole test.
    auto window = StartedWindow([&row](const UpdateRequest&, UpdateStatusSink& sink) {
        sink.Settled(row.outcome);
    });
    workers.RunLast();
    // The outcome was reported from the worker's body, which must only queue messages; the view is
    // written when the window takes them.
    EXPECT_TRUE(view.reasons.empty()) << "shown before the run's end";
    view.Deliver(*window);
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), row.outcome.statusText);
    // Exactly one line: status and finished notifications both arrive, but the reason is shown
    // once.
    ASSERT_EQ(view.reasons.size(), 1u);
    for (const char* part : row.parts) EXPECT_NE(view.reasons[0].find(part), std::string::npos) << view.reasons[0];
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Close));
}

// The path /dev/ttyUSB2 comes from StartedWindow(), and text from the system or the engine is
// expected in brackets. Silent and Lost share kind and status and differ only in lineLost, which
// must turn the advice from checking the wiring to programming again. The two AfterErase rows end
// differently but must both carry the warning about the flash.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReasonLineTest,
    ::testing::Values(
        ReasonCase{"Missing",
                   Failed(UpdateOutcomeKind::PortError, "Error: Could not open port", PortOpenFailure::Missing,
                          "No such file or directory"),
                   {"Port /dev/ttyUSB2: ", "does not exist", "(No such file or directory)"}},
        ReasonCase{"Busy",
                   Failed(UpdateOutcomeKind::PortError, "Error: Could not open port", PortOpenFailure::Busy,
                          "locked by PID 77 (minicom) in /run/lock/LCK..ttyUSB2"),
                   {"held by another program", "locked by PID 77 (minicom)", "Close the program"}},
        ReasonCase{"Permission",
                   Failed(UpdateOutcomeKind::PortError, "Error: Could not open port", PortOpenFailure::Permission,
                          "Permission denied"),
                   {"no permission", "(Permission denied)", "log in again"}},
        ReasonCase{"Silent", Failed(UpdateOutcomeKind::Timeout, "Error: Timeout"),
                   {"No serial data received", "powered", "TX and RX"}},
        ReasonCase{"Lost", Failed(UpdateOutcomeKind::Timeout, "Error: Timeout", PortOpenFailure::None, "", true),
                   {"went away", "program the device again"}},
        ReasonCase{"Refused",
                   Failed(UpdateOutcomeKind::Refused, "Error: Request refused", PortOpenFailure::None, "", false,
                          "Erase failed"),
                   {"refused", "(Erase failed)"}},
        // Whatever ended it, a run after Erase says the device must be programmed again.
        ReasonCase{"RefusedAfterErase",
                   Failed(UpdateOutcomeKind::Refused, "Error: Request refused", PortOpenFailure::None, "", false,
                          "FlashWrite failed at Segment 1, Write Offset $1f4", DeviceHolds::FlashTouched),
                   {"refused", "The device's flash is erased or partly written: it must be programmed again"}},
        ReasonCase{"LostAfterErase",
                   Failed(UpdateOutcomeKind::Timeout, "Error: Timeout", PortOpenFailure::None, "", true, "",
                          DeviceHolds::FlashTouched),
                   {"went away", "must be programmed again before use."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason line is for failures alone; the success text must stand without one.
TEST_F(WindowLogicTest, SuccessShowsNoReason)
{
    auto window = StartedWindow([](const UpdateRequest&, UpdateStatusSink& sink) {
        UpdateOutcome outcome;
        outcome.kind = UpdateOutcomeKind::Success;
        outcome.statusText = kCompleted;
        outcome.percent = 100;
        sink.Settled(outcome);
    });
    workers.RunLast();
    view.Deliver(*window);
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), kCompleted);
    EXPECT_TRUE(view.reasons.empty());
}

TEST_F(WindowLogicTest, FinishedEndsTheWorkerAndHandsTheKeyboardToClose)
{
    auto window = StartedWindow();
    workers.RunLast();
    EXPECT_EQ(view.Posted(), (std::vector<int>{UM_UPDATE_STATUS, UM_UPDATE_FINISHED}));
    // The body has returned, but its finished message still waits in the queue. Until the window
    // has taken it and joined the worker, closing stays refused.
    EXPECT_FALSE(window->FormCloseQuery());
    view.Deliver(*window);
    // Joined once while the finished message is handled, before the user can close the window.
    EXPECT_EQ(workers.joins, 1);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Close));
    EXPECT_EQ(view.focus, WindowControl::BTN_Close);
    EXPECT_TRUE(window->FormCloseQuery());
    window->BTN_CloseClick();
    EXPECT_EQ(view.terminations, 1);
}

// A notification carries no values of its own: the window reads the latest ones when it takes the
// message. Both were queued before the first was delivered, so 10% and "Programming ..." are never
// shown and the final values appear twice.
TEST_F(WindowLogicTest, PendingNotificationsEachShowTheLatestValues)
{
    auto window = StartedWindow([](const UpdateRequest&, UpdateStatusSink& sink) {
        test::ProgrammingAt(sink, 10);
        test::SettleWith(sink, "Error: Timeout", 0);
    });
    workers.RunLast();
    view.Deliver(*window);
    EXPECT_EQ(view.labelHistory[WindowLabel::LB_Status],
              (std::vector<std::string>{"Error: Timeout", "Error: Timeout"}));
    EXPECT_EQ(view.labelHistory[WindowLabel::LB_Progress], (std::vector<std::string>{"0%", "0%"}));
}

// The job says its status after every block, mostly the same text and
// percentage: only a change is posted, so the window wakes once per change.
TEST_F(WindowLogicTest, OnlyAChangedStatusIsPosted)
{
    auto window = StartedWindow([](const UpdateRequest&, UpdateStatusSink& sink) {
        sink.Phase(UpdatePhase::Programming);
        // 25 blocks of a byte each of 1000: a new percentage every tenth block.
        for (uint32_t sent = 1; sent <= 25; ++sent) {
            sink.Progress(sent, 1000);
        }
        // The percentage stays at 2 and only the text changes; that alone must be enough for a
        // fourth status message.
        test::SettleWith(sink, "Error: Timeout", 2);
    });
    workers.RunLast();
    // "Programming ..." at 0, 1 and 2 %, the result; then finished.
    EXPECT_EQ(view.Posted(), (std::vector<int>{UM_UPDATE_STATUS, UM_UPDATE_STATUS, UM_UPDATE_STATUS,
                                               UM_UPDATE_STATUS, UM_UPDATE_FINISHED}));
    view.Deliver(*window);
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), "Error: Timeout");
    EXPECT_EQ(view.Label(WindowLabel::LB_Progress), "2%");
}

TEST_F(WindowLogicTest, OtherMessagesAreLeftAlone)
{
    auto window = StartedWindow();
    // False tells the caller that the message was not the window's own. Nothing may change on such
    // a message, even with a worker started.
    for (int message : {0, 1024, 1027, 0x0010 /* a close request */}) {
        EXPECT_FALSE(window->OnAppMessage(message)) << message;
    }
    // The stored body was never run, so no status can have come from it either.
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), "");
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Close));
    EXPECT_FALSE(window->FormCloseQuery());
}

struct FailingRunCase {
    const char* name;
    UpdateRunner run;
    // The complete history of LB_Status, repeats included, so a status shown once too often also
    // fails the test.
    std::vector<std::string> statuses;
};

void PrintTo(const FailingRunCase& row, std::ostream* out) { *out << row.name; }

class FailingRunTest : public WindowLogicTest,
                       public ::testing::WithParamInterface<FailingRunCase> {};

// However a run ends, the window needs the finished message to join the worker and enable Close,
// and it must get exactly one. It has to be the last, as no status may follow once the worker is
// joined.
TEST_P(FailingRunTest, EndsWithOneFinishedNotificationLast)
{
    auto window = StartedWindow(GetParam().run);
    workers.RunLast();
    const std::vector<int> posted = view.Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(std::count(posted.begin(), posted.end(), UM_UPDATE_FINISHED), 1);
    EXPECT_EQ(posted.back(), UM_UPDATE_FINISHED);
    view.Deliver(*window);
    std::vector<std::string> statuses = view.labelHistory[WindowLabel::LB_Status];
    EXPECT_EQ(statuses, GetParam().statuses);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Close));
    EXPECT_TRUE(window->FormCloseQuery());
}

// An Exception is shown with "Error: " before its message, and anything else thrown becomes
// "Error: Internal error". An exception after the run has settled must not replace the result
// already given. A run that returns without settling keeps its last status and is still finished.
INSTANTIATE_TEST_SUITE_P(
    Runs, FailingRunTest,
    ::testing::Values(
        FailingRunCase{"ThrowsWithMessage",
                       [](const UpdateRequest&, UpdateStatusSink&) {
                           throw Exception("Out of memory (5)");
                       },
                       {"Error: Out of memory (5)"}},
        FailingRunCase{"ThrowsWithoutMessage",
                       [](const UpdateRequest&, UpdateStatusSink&) { throw 42; },
                       {"Error: Internal error"}},
        FailingRunCase{"ThrowsAfterFinished",
                       [](const UpdateRequest&, UpdateStatusSink& sink) {
                           test::SettleWith(sink, "Error: Timeout", 0);
                           throw Exception("late");
                       },
                       {"Error: Timeout"}},
        FailingRunCase{"ReturnsWithoutFinished",
                       [](const UpdateRequest&, UpdateStatusSink& sink) {
                           test::ProgrammingAt(sink, 3);
                       },
                       {"Programming ..."}}),
    [](const ::testing::TestParamInfo<FailingRunCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(WindowLogicTest, NoThreadLeavesTheWindowClosableOnTheProgramPanel)
{
    // Set before StartedWindow(), because that already presses Program and asks for the worker.
    workers.refuse = true;
    auto window = StartedWindow();
    EXPECT_EQ(view.panel, WindowPanel::Program);
    EXPECT_TRUE(view.Posted().empty());
    EXPECT_EQ(view.Label(WindowLabel::LB_Status), "");
    EXPECT_FALSE(view.Enabled(WindowControl::BTN_Close));
    // With no worker no finished message will ever come, so the window must not wait for one
    // before it lets itself be closed, although its Close button stays disabled.
    EXPECT_TRUE(window->FormCloseQuery());
}

// The real update job on a real thread, programming an in-memory device that
// accepts everything: the statuses in order, the last at 100, then finished.
TEST_F(WindowLogicTest, WholeRunOnTheSystemThread)
{
    *ports = {{"/dev/ttyUSB2", "ZKS-310 (COM7)"}};
    // One clock serves the job, the engine and the line, so they agree on the time. It is declared
    // before the window, which is therefore destroyed first.
    ManualClock clock;
    // startWorker is left unset here, so the window falls back on a thread of its own instead of a
    // held body.
    WindowServices services;
    services.ports = test::MakeFakePorts(ports);
    services.runUpdate = [&clock](const UpdateRequest& windowRequest, UpdateStatusSink& sink) {
        // The window's request is const, so a copy is changed. Only the clock and the engine
        // factory are replaced; port path and firmware remain those the window chose.
        UpdateRequest request = windowRequest;
        request.clock = &clock;
        request.makeEngine = [&clock](const std::string& path, Clock& engineClock) {
            // A wrong path from the window turns into a failed open, and the test then fails on
            // the unexpected status.
            if (path != "/dev/ttyUSB2") {
                throw Exception("Could not open port");
            }
            auto line = std::make_unique<test::MemoryLine>(clock);
            line->AcceptEverything();
            return std::make_unique<KT_Comm>(std::move(line), engineClock);
        };
        RunUpdate(request, sink);
    };
    TZKxUpdater window(view, std::move(services));
    window.FormShow();
    window.BTN_ZKS_310Click();
    window.BTN_ProgramClick();
    // The test is the user-interface thread: it takes notifications as they come.
    while (!view.Enabled(WindowControl::BTN_Close)) {
        // If no message comes, the assertion ends the test instead of letting the loop spin for
        // ever.
        ASSERT_TRUE(view.WaitForQueued());
        view.Deliver(window);
    }

    // Each notification shows the latest values, so some statuses may be
    // seen twice and some not at all, but never out of order.
    const std::vector<std::string> order{"Decompressing Firmware ...", "Connecting to device ...",
                                         "Programming ...", kCompleted};
    const std::vector<std::string>& statuses = view.labelHistory[WindowLabel::LB_Status];
    const std::vector<std::string>& percents = view.labelHistory[WindowLabel::LB_Progress];
    ASSERT_EQ(statuses.size(), percents.size());
    // The place in `order` of the last status seen. The search starts there, so a status may
    // repeat or skip ahead but not go back: after "Programming ..." at 2, "Connecting to device
    // ..." at 1 is no longer found.
    size_t rank = 0;
    int lastPercent = 0;
    for (size_t i = 0; i < statuses.size(); ++i) {
        const auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(rank), order.end(),
                                     statuses[i]);
        ASSERT_NE(found, order.end()) << "status " << i << " out of order: " << statuses[i];
        rank = static_cast<size_t>(found - order.begin());
        // stoi stops at the first character that is no digit, so "42%" gives 42.
        const int percent = std::stoi(percents[i]);
        // Equal percentages are allowed, since two notifications may show the same values.
        EXPECT_GE(percent, lastPercent) << "at status " << i;
        lastPercent = percent;
    }
    EXPECT_EQ(statuses.back(), kCompleted);
    EXPECT_EQ(percents.back(), "100%");
    EXPECT_EQ(view.Posted().back(), UM_UPDATE_FINISHED);
    EXPECT_EQ(view.progress, 100);
    EXPECT_TRUE(view.Enabled(WindowControl::BTN_Close));
    EXPECT_TRUE(window.FormCloseQuery());
}

}  // namespace
}  // namespace norvane
