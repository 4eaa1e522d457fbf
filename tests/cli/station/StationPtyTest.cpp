// The station in-process against simulated devices that are plugged in and
// unplugged over time: each device behind a pseudo-terminal, the port list a
// table the test changes while the station watches it (as sysfs changes
// when a USB adapter comes and goes), each port with a USB place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "firmware/FlashImage.h"
#include "cli/station/StationRunner.h"
#include "devsim/PtySimulator.h"
#include "protocol/KT_Comm.h"
#include "serial/PortBackend_posix.h"
#include "tests/cli/SchemaSamples.h"
#include "tests/devsim/MiniJson.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using devsim_test::JsonValue;
using test::KeepSchemaSample;
using test::SampleKind;
using Clock = std::chrono::steady_clock;

// Upper bound for every wait in these tests. The waits end as soon as their condition holds, so a
// passing run does not take this long.
constexpr auto kSettleLimit = std::chrono::seconds(60);
// The station looks at the port list this often here: the tests wait for
// its looks, so a shorter poll is a shorter test.
constexpr uint32_t kTestPollMs = 20;

// Socket 3 gives "pci-0000:00:14.0-usb-0:1.3:1.0-port0". The slots text, the fake ports and the
// checks on the records all use this function, so they agree on the place of a socket.
std::string PlaceOf(int socket)
{
    return "pci-0000:00:14.0-usb-0:1." + std::to_string(socket) + ":1.0-port0";
}

// The ports the station sees, changed by the test while it runs.
class FakeUsbTree {
public:
    // Puts a port into the socket, replacing whatever the table had there. The station learns of
    // it at its next look.
    void Plug(int socket, const std::string& path, const std::string& name, const std::string& usbId = {})
    {
        StationPort port;
        port.entry = {path, name};
        port.identity = IdentifyPort(path, "/nonexistent");
        // Set after IdentifyPort so that the test's own place and USB id stand, and before
        // StationKeyOf, which derives the key from the identity.
        port.identity.physicalPath = PlaceOf(socket);
        port.identity.usbId = usbId;
        port.key = StationKeyOf(port.identity);
        std::lock_guard<std::mutex> lock(mutex_);
        ports_[socket] = port;
    }
    void Unplug(int socket)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_.erase(socket);
    }
    // The returned function keeps a pointer to this tree and runs on the station's side, not on
    // the test's thread. The tree must therefore outlive the station, and the table is only
    // touched under the mutex.
    PortLister Lister()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            std::vector<StationPort> list;
            // The map is ordered by socket, so ports are listed by socket number and not in the
            // order they were plugged in.
            for (const auto& [socket, port] : ports_) list.push_back(port);
            ++looks_;
            looked_.notify_all();
            return list;
        };
    }
    // Waits until the station has looked at the list `count` more times:
    // what it saw before has been acted on, and time has moved on by that
    // many polls (instead of a sleep of a guessed length).
    bool WaitForLooks(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Taken under the lock, so no look is missed or counted twice: with 7 looks so far and a
        // count of 3, the wait ends at 10. It returns false if the limit passes first.
        const uint64_t until = looks_ + static_cast<uint64_t>(count);
        return looked_.wait_for(lock, kSettleLimit, [this, until] { return looks_ >= until; });
    }

private:
    std::mutex mutex_;
    std::condition_variable looked_;
    uint64_t looks_ = 0;
    std::map<int, StationPort> ports_;
};

// A file that cannot be opened gives an empty list, which lets callers ask before the first record
// exists. A line that is not JSON fails the test but the rest is still read.
std::vector<JsonValue> JsonLines(const std::string& path)
{
    std::vector<JsonValue> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        auto value = JsonReader(line).ParseDocument();
        EXPECT_TRUE(value) << line;
        if (value) values.push_back(*value);
    }
    return values;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Never fails itself: an absent key gives "<missing>", and a value that is not a string, be it
// null or a number, gives "<null>". A comparison then shows which of the two it was.
std::string TextOf(const JsonValue& object, const std::string& key)
{
    const auto* members = object.Object();
    if (members == nullptr || !members->count(key)) return "<missing>";
    const auto* text = std::get_if<std::string>(&members->at(key).value);
    return text ? *text : "<null>";
}

// Runs RunStation on a thread of its own while the test plugs and unplugs simulated devices. A
// test calls Start(), changes `tree_`, waits for records or looks, and calls Stop() before it
// reads the exit code or the output.
class StationPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norvane-station-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        // The image a fully programmed ZKS-310 must hold; the tests compare each simulator's flash
        // with it.
        expected_ = BuildFlashImage(BuiltInFirmware()[kDeviceIndexZKS310]);
    }
    void TearDown() override
    {
        // Has to come first: the station's thread uses the output file, the port table and the
        // context, and must have ended before any of them goes. It does nothing new if the test
        // has already stopped the station.
        Stop();
        sims_.clear();
        // TearDown also runs after a fatal failure in SetUp, when there may be no output file.
        if (out_) {
            KeepSchemaSample(SampleKind::Output, Output());
            std::fclose(out_);
        }
        // Reads the log while it still exists; the next line deletes the folder.
        KeepSchemaSample(SampleKind::Records, ReadAll(dir_ / "runs.jsonl"));
        fs::remove_all(dir_);
    }

    // The reference stays valid when more devices are added, because the vector holds pointers and
    // only those move.
    PtySimulator& NewDevice(bool lineRate = false)
    {
        SimConfig config;
        config.lineRate = lineRate;
        // Gives each device a different but repeatable seed: 11 for the first, 12 for the second.
        config.seed = sims_.size() + 11;
        sims_.push_back(std::make_unique<PtySimulator>(config));
        sims_.back()->Start();
        return *sims_.back();
    }

    // Everything in `context_` is filled in before the thread starts, and anything a test wants to
    // change there, such as makeEngine, must be set before this call. An empty slots text leaves
    // the slot table empty.
    void Start(int maxParallel, const std::string& slotsText = {}, std::vector<AllowRule> allow = {})
    {
        std::string error;
        ASSERT_TRUE(log_.Open((dir_ / "runs.jsonl").string(), error)) << error;
        context_.mode = OutputMode::Json;
        context_.json = true;
        context_.cancel = &cancel_;
        context_.record.log = &log_;
        context_.record.host = "test-host";
        context_.record.firmware = DescribeFirmware(kDeviceIndexZKS310);
        StationSettings settings;
        settings.context = &context_;
        settings.out = out_;
        settings.maxParallel = maxParallel;
        settings.lister = tree_.Lister();
        settings.pollMs = kTestPollMs;
        settings.allow = std::move(allow);
        if (!slotsText.empty()) {
            ASSERT_TRUE(settings.slots.Parse(slotsText, error)) << error;
        }
        // The lambda owns its copy of the settings and is mutable so that it can move them on.
        // `exitCode_` is written by this thread and may be read only after the join in Stop().
        station_ = std::thread([this, settings]() mutable { exitCode_ = RunStation(std::move(settings)); });
    }

    // Can be called more than once, as the second call finds nothing to join. The cancel flag is
    // not reset, so a test gets one station run.
    void Stop()
    {
        cancel_ = true;
        if (station_.joinable()) station_.join();
    }

    std::vector<JsonValue> Records() { return JsonLines((dir_ / "runs.jsonl").string()); }

    // Returns once there are at least `count` records, so a test that must rule out extra ones has
    // to count them afterwards.
    bool WaitForRecords(size_t count)
    {
        const auto deadline = Clock::now() + kSettleLimit;
        while (Clock::now() < deadline) {
            if (Records().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Moves the position of the very FILE the station writes through, so the tests call it only
    // after Stop().
    std::string Output()
    {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, got);
        return text;
    }

    fs::path dir_;
    std::FILE* out_ = nullptr;
    std::vector<uint8_t> expected_;
    // In order of creation, which the tests rely on when they match an index to a device.
    std::vector<std::unique_ptr<PtySimulator>> sims_;
    FakeUsbTree tree_;
    RunLog log_;
    // The station gets a pointer to this, so it lives in the fixture and not in Start().
    RunContext context_{*ModelAt(kDeviceIndexZKS310)};
    std::atomic<bool> cancel_{false};
    std::thread station_;
    int exitCode_ = -1;
};

// The most devices that were ever busy at once, from the devices' own times.
int MostAtOnce(const std::vector<PtySimulator::ActivityTimes>& spans)
{
    // The number of busy devices can only rise when one starts, so it is enough to count at each
    // first byte. The end is exclusive: for the spans 0-10, 5-15 and 10-20 the counts are 1, 2 and
    // 2, because the first is over when the third begins.
    int most = 0;
    for (const auto& span : spans) {
        int atOnce = 0;
        for (const auto& other : spans) {
            if (other.firstByte <= span.firstByte && span.firstByte < other.runEnd) ++atOnce;
        }
        most = std::max(most, atOnce);
    }
    return most;
}

TEST_F(StationPtyTest, TenPlugInsAreEachProgrammedOnceAndAReplugProgramsAgain)
{
    std::string slots;
    for (int socket = 1; socket <= 10; ++socket) slots += "A" + std::to_string(socket) + " " + PlaceOf(socket) + "\n";
    Start(4, slots);
    // Six at once (more than may run at once), then four one after another.
    for (int socket = 1; socket <= 6; ++socket) {
        tree_.Plug(socket, NewDevice().SlavePath(), "ZKS-310 (sim " + std::to_string(socket) + ")");
    }
    for (int socket = 7; socket <= 10; ++socket) {
        // Spreads the last four over several polls, so that they appear while earlier devices may
        // still be running.
        ASSERT_TRUE(tree_.WaitForLooks(3));
        tree_.Plug(socket, NewDevice().SlavePath(), "ZKS-310 (sim " + std::to_string(socket) + ")");
    }
    ASSERT_TRUE(WaitForRecords(10));
    // Finished devices stay plugged in: nothing is programmed twice.
    ASSERT_TRUE(tree_.WaitForLooks(10));
    std::vector<JsonValue> records = Records();
    ASSERT_EQ(records.size(), 10u);

    std::vector<PtySimulator::ActivityTimes> spans;
    for (size_t i = 0; i < sims_.size(); ++i) {
        EXPECT_TRUE(sims_[i]->Flash() == expected_) << "device " << i + 1;
        // A second run on the same device would erase again, so one erase shows that it was
        // programmed once.
        EXPECT_EQ(sims_[i]->Summary().erases, 1u) << "device " << i + 1;
        spans.push_back(sims_[i]->Activity());
    }
    // Four is the limit given to Start(). The lower bound of two makes sure that devices really
    // ran side by side and the limit was not met by running them in turn.
    EXPECT_LE(MostAtOnce(spans), 4);
    EXPECT_GE(MostAtOnce(spans), 2);
    std::map<std::string, int> labels;
    for (const JsonValue& record : records) {
        EXPECT_EQ(TextOf(record, "outcome"), "success");
        const std::string label = TextOf(record, "slot_label");
        ++labels[label];
        // Label "A7" gives 7, whose place must be the one in the same record. This ties each label
        // to its line in the slots text.
        EXPECT_EQ(TextOf(record, "physical_path"), PlaceOf(std::stoi(label.substr(1))));
    }
    EXPECT_EQ(labels.size(), 10u);

    // A replug of a finished device: gone, back in the same socket, programmed again.
    tree_.Unplug(3);
    // The station must see the socket empty before it is filled again. The key comes from the
    // place, so a swap between two looks would seem to be the same port still plugged in.
    ASSERT_TRUE(tree_.WaitForLooks(3));
    PtySimulator& again = NewDevice();
    tree_.Plug(3, again.SlavePath(), "ZKS-310 (sim 3 again)");
    ASSERT_TRUE(WaitForRecords(11));
    EXPECT_TRUE(again.Flash() == expected_);
    EXPECT_EQ(TextOf(Records().back(), "slot_label"), "A3");
    Stop();
    EXPECT_EQ(exitCode_, kExitSuccess);
    const std::vector<JsonValue> events = [this] {
        std::vector<JsonValue> values;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when JsonLines opens it.
        std::ofstream(dir_ / "out.jsonl") << Output();
        return JsonLines((dir_ / "out.jsonl").string());
    }();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(TextOf(events.back(), "event"), "summary");
}

TEST_F(StationPtyTest, APortOutsideTheAllowListIsNeverOpened)
{
    Start(4, {}, {AllowRule{AllowRule::Kind::UsbId, "0403:6001"}});
    PtySimulator& stranger = NewDevice();
    PtySimulator& allowedByName = NewDevice();
    PtySimulator& allowedById = NewDevice();
    // Neither the name nor the USB id lets this one through; the next port passes by its name
    // alone and the third by its id alone.
    tree_.Plug(1, stranger.SlavePath(), "FT232R USB UART (ttyUSB0)", "10c4:ea60");
    tree_.Plug(2, allowedByName.SlavePath(), "ZKS-310 (ttyUSB1)");
    tree_.Plug(3, allowedById.SlavePath(), "FT232R USB UART (ttyUSB2)", "0403:6001");
    ASSERT_TRUE(WaitForRecords(2));
    // Both allowed devices are done by now. The further looks give the station the chance to open
    // the third port, so that the checks below mean something.
    ASSERT_TRUE(tree_.WaitForLooks(10));
    Stop();
    EXPECT_TRUE(allowedByName.Flash() == expected_);
    EXPECT_TRUE(allowedById.Flash() == expected_);
    // Not a byte, and no open: a client that had opened and closed the line would have ended a run.
    EXPECT_EQ(stranger.Summary().bytesReceived, 0u);
    EXPECT_FALSE(stranger.RunEnded());
    EXPECT_EQ(Records().size(), 2u);
    const std::string output = Output();
    EXPECT_NE(output.find("\"state\":\"ignored\""), std::string::npos) << output;
    EXPECT_NE(output.find("does not begin with ZKS-310"), std::string::npos) << output;
}

TEST_F(StationPtyTest, UnpluggingOneDeviceMidRunEndsOnlyItsRun)
{
    Start(4);
    PtySimulator& leaving = NewDevice(true);  // at the line rate: long enough to be unplugged mid-run
    tree_.Plug(1, leaving.SlavePath(), "ZKS-310 (sim 1)");
    for (int socket = 2; socket <= 3; ++socket) {
        tree_.Plug(socket, NewDevice().SlavePath(), "ZKS-310 (sim " + std::to_string(socket) + ")");
    }
    const auto deadline = Clock::now() + kSettleLimit;
    // Waits until writing is well under way, so that the unplugging falls into the run and not
    // before it.
    while (leaving.Summary().flashBlocksWritten < 20 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tree_.Unplug(1);
    leaving.Stop();
    // The unplugged device leaves a record as well, hence three and not two.
    ASSERT_TRUE(WaitForRecords(3));
    Stop();
    int unplugged = 0;
    for (const JsonValue& record : Records()) {
        // The device is recognised by its place, since records come in the order in which runs
        // end.
        if (TextOf(record, "physical_path") == PlaceOf(1)) {
            ++unplugged;
            EXPECT_NE(TextOf(record, "outcome"), "success");
            EXPECT_NE(TextOf(record, "note").find("Unplugged during the run."), std::string::npos);
        } else {
            EXPECT_EQ(TextOf(record, "outcome"), "success");
        }
    }
    EXPECT_EQ(unplugged, 1);
    // Starts at 1 because device 0 is the one that was unplugged and holds only part of the image.
    for (size_t i = 1; i < sims_.size(); ++i) EXPECT_TRUE(sims_[i]->Flash() == expected_);
    EXPECT_NE(Output().find("\"outcome\":\"unplugged\""), std::string::npos);
    // One device that did not finish is enough to change the exit code of the whole station, even
    // though the others succeeded.
    EXPECT_EQ(exitCode_, kExitSomeFailed);
}

// A port that refuses at first (here: held by another opener, a lock root
// does not pass) is tried again and then programmed.
TEST_F(StationPtyTest, APortBusyForTheFirstSecondIsThenProgrammed)
{
    PtySimulator& device = NewDevice();
    auto holder = std::make_unique<PosixPortBackend>("/nonexistent");
    ASSERT_TRUE(holder->Open(device.SlavePath(), 115200));
    // Counts the opens the station tries; each is refused while the holder has the port.
    std::mutex mutex;
    std::condition_variable tried;
    int opens = 0;
    // Set before Start(), as the station may call it as soon as its thread runs. The parameter is
    // written norvane::Clock because plain Clock means the steady clock in this file.
    context_.makeEngine = [&](const std::string& path, norvane::Clock& clock) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++opens;
        }
        tried.notify_all();
        return std::make_unique<KT_Comm>(path, clock);
    };
    Start(4);
    tree_.Plug(1, device.SlavePath(), "ZKS-310 (sim 1)");
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The port stays held until the station has made its fourth engine, which ties the hold to
        // the station's tries and not to a fixed time.
        ASSERT_TRUE(tried.wait_for(lock, kSettleLimit, [&opens] { return opens >= 4; }));
    }
    // Checked before the holder lets go, because from then on the device may receive data at any
    // moment.
    EXPECT_EQ(device.Summary().bytesReceived, 0u);
    holder.reset();
    ASSERT_TRUE(WaitForRecords(1));
    Stop();
    EXPECT_EQ(TextOf(Records()[0], "outcome"), "success");
    EXPECT_TRUE(device.Flash() == expected_);
}

TEST_F(StationPtyTest, CtrlCEndsTheRunningDevicesEachWithARecord)
{
    Start(4);
    for (int socket = 1; socket <= 2; ++socket) {
        // At the line rate, so that both runs last long enough to be interrupted.
        tree_.Plug(socket, NewDevice(true).SlavePath(), "ZKS-310 (sim " + std::to_string(socket) + ")");
    }
    const auto deadline = Clock::now() + kSettleLimit;
    // Both devices must be past their fifth block before the stop, or one of them might have no
    // run to interrupt.
    while ((sims_[0]->Summary().flashBlocksWritten < 5 || sims_[1]->Summary().flashBlocksWritten < 5) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No signal is sent: this sets the cancel flag the station was given and waits for its thread
    // to end.
    Stop();
    EXPECT_EQ(exitCode_, kExitInterrupted);
    const std::vector<JsonValue> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const JsonValue& record : records) {
        EXPECT_EQ(TextOf(record, "outcome"), "interrupted");
        EXPECT_NE(TextOf(record, "note"), "<null>");
    }
    const std::string output = Output();
    // 130 is the shell's convention for an end by Ctrl-C, 128 plus signal number 2.
    EXPECT_NE(output.find("\"event\":\"summary\",\"exitCode\":130"), std::string::npos) << output;
}

}  // namespace
}  // namespace norvane
