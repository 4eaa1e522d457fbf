// A bench run in-process against four simulated devices on pseudo-terminals:
// one refuses a flash block, one goes silent, two are fine. The others must
// not notice the failing ones; every device gets its record, its result and
// its line in the summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/bench/BenchRunner.h"
#include "cli/run/ExitCodes.h"
#include "firmware/FlashImage.h"
#include "devsim/PtySimulator.h"
#include "tests/devsim/MiniJson.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using devsim_test::JsonValue;

// Upper limit in milliseconds for a simulator to see its run end. It is only used up when a port
// stays open, so a passing test does not wait this long.
constexpr uint32_t kRunEndWaitMs = 10000;

// Returns a marker text instead of failing when the key is missing or holds something else. A
// comparison in a test then fails with "<missing>" or "<not a string>" in its message, and callers
// need no check of their own.
std::string TextOf(const JsonValue& object, const std::string& key)
{
    const auto* members = object.Object();
    if (members == nullptr || !members->count(key)) return "<missing>";
    const auto* text = std::get_if<std::string>(&members->at(key).value);
    return text ? *text : "<not a string>";
}

// Gives -1 for a missing key or a value that is no number. The tests rely on that: a check such as
// slot >= 1 or bytesSent > 0 also fails when the field is absent.
double NumberOf(const JsonValue& object, const std::string& key)
{
    const auto* members = object.Object();
    if (members == nullptr || !members->count(key)) return -1;
    return members->at(key).Number().value_or(-1);
}

// Parses one JSON document per line and skips empty lines. A line that does not parse is reported
// as a failure and left out, so the result can be shorter than the text; the remaining lines are
// still read.
std::vector<JsonValue> ParseLines(const std::string& text)
{
    std::vector<JsonValue> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline. For "{}\n{}" the first pass ends at 2 and moves
        // start to 3; the second finds no newline, takes end = 5, and start = 6 ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) {
            auto value = JsonReader(line).ParseDocument();
            EXPECT_TRUE(value) << "not JSON: " << line;
            if (value) values.push_back(*value);
        }
        start = end + 1;
    }
    return values;
}

class BenchRunPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/norvane-bench-pty-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // A tmpfile disappears once it is closed, so a test must read its output before TearDown.
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        ASSERT_TRUE(out_ && err_);
    }
    // GoogleTest calls this even after a failed assertion in SetUp, hence the null checks before
    // fclose.
    void TearDown() override
    {
        sims_.clear();
        if (out_) std::fclose(out_);
        if (err_) std::fclose(err_);
        fs::remove_all(dir_);
    }

    // Starts a simulator and lists its port as the next bench device. The slot is the count after
    // the push, so the first device has slot 1 and slot n belongs to index n - 1 in both sims_ and
    // devices_. The seed is the count before the push plus one: it equals the slot, differs
    // between devices and is the same on each test run.
    void AddDevice(bool lineRate, FaultPlan faults = {})
    {
        SimConfig config;
        config.lineRate = lineRate;
        config.faults = faults;
        config.seed = sims_.size() + 1;
        sims_.push_back(std::make_unique<PtySimulator>(config));
        sims_.back()->Start();
        BenchDevice device;
        device.slot = static_cast<int>(sims_.size());
        device.port = IdentifyPort(sims_.back()->SlavePath(), dir_.string());
        devices_.push_back(device);
    }

    // Runs the bench over the devices added so far and blocks until RunBench returns its exit
    // code. Add the devices first. A null cancel means that nothing can interrupt the run from
    // here.
    int Run(OutputMode mode, const std::atomic<bool>* cancel)
    {
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns int.
        EXPECT_TRUE(log_.Open((dir_ / "run.jsonl").string(), error)) << error;
        RunContext context(*ModelAt(kDeviceIndexZKS310));
        context.mode = mode;
        context.json = mode == OutputMode::Json;
        context.cancel = cancel;
        context.record.log = &log_;
        context.record.host = "test-host";
        context.record.firmware = DescribeFirmware(kDeviceIndexZKS310);
        BenchSettings settings;
        // The settings keep a pointer to a local object, so they are valid only until this
        // function returns.
        settings.context = &context;
        settings.out = out_;
        settings.err = err_;
        return RunBench(settings, devices_);
    }

    // Reads back a stream the bench has written to. C requires a flush or a reposition between
    // writing and reading the same stream, and the rewind also makes the text start at the first
    // byte.
    static std::string ReadAll(std::FILE* file)
    {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        return text;
    }

    // Reads the run log back, keyed by slot. Nothing here closes log_ first, so the records have
    // to be in the file by the time RunBench returns.
    std::map<int, JsonValue> LogBySlot()
    {
        std::ifstream in(dir_ / "run.jsonl");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::map<int, JsonValue> bySlot;
        const auto records = ParseLines(text);
        // Counted before the map is built: a second record for a slot would replace the first one
        // there and go unnoticed.
        EXPECT_EQ(records.size(), devices_.size()) << text;
        for (const JsonValue& record : records) bySlot[static_cast<int>(NumberOf(record, "slot"))] = record;
        return bySlot;
    }

    fs::path dir_;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    RunLog log_;
    // Parallel to devices_: the same index means the same device, and its slot is that index plus
    // one.
    std::vector<std::unique_ptr<PtySimulator>> sims_;
    std::vector<BenchDevice> devices_;
};

// The failing devices are slots 2 and 3, between two that work, so trouble spreading to either
// neighbour would show. The test compares three accounts of the same run: the simulators' flash,
// the JSON output and the run log.
TEST_F(BenchRunPtyTest, FailingDevicesDoNotStopTheOthersAndEveryOneIsReported)
{
    FaultPlan refuse;
    refuse.refuse = ParseCommandSelector("flash-block:3");
    FaultPlan silent;
    silent.silentFrom = ParseCommandSelector("flash-block:2");
    AddDevice(false);
    AddDevice(false, refuse);
    AddDevice(false, silent);
    AddDevice(false);

    EXPECT_EQ(Run(OutputMode::Json, nullptr), kExitSomeFailed);

    const std::vector<uint8_t> image = BuildFlashImage(BuiltInFirmware()[kDeviceIndexZKS310]);
    EXPECT_TRUE(sims_[0]->Flash() == image);
    EXPECT_TRUE(sims_[3]->Flash() == image);
    EXPECT_FALSE(sims_[1]->Flash() == image);
    EXPECT_FALSE(sims_[2]->Flash() == image);
    // This covers the failing devices too: a refusal or a timeout must release the port just as a
    // success does.
    for (auto& sim : sims_) EXPECT_TRUE(sim->WaitForRunEnd(kRunEndWaitMs)) << "a port was left open";

    const std::map<int, std::string> expected = {{1, "success"}, {2, "refused"}, {3, "timeout"}, {4, "success"}};
    const auto lines = ParseLines(ReadAll(out_));
    ASSERT_FALSE(lines.empty());
    // Each device's result object, and the summary last.
    std::map<int, std::string> results;
    for (const JsonValue& line : lines) {
        if (TextOf(line, "event") != "summary") {
            // NumberOf gives -1 without a slot, so this fails for any object other than the
            // summary that does not say which device it is about.
            EXPECT_GE(NumberOf(line, "slot"), 1) << "an object without its slot";
        }
        if (TextOf(line, "event") == "result") {
            const int slot = static_cast<int>(NumberOf(line, "slot"));
            results[slot] = TextOf(line, "outcome");
            EXPECT_EQ(TextOf(line, "port"), devices_[static_cast<size_t>(slot - 1)].port.path);
        }
    }
    // Comparing whole maps also catches a device without a result and a result for a slot that
    // does not exist.
    EXPECT_EQ(results, expected);
    const JsonValue& summary = lines.back();
    ASSERT_EQ(TextOf(summary, "event"), "summary");
    EXPECT_EQ(NumberOf(summary, "exitCode"), kExitSomeFailed);
    EXPECT_EQ(NumberOf(summary, "succeeded"), 2);
    EXPECT_EQ(NumberOf(summary, "failed"), 2);
    // The rerun command must name the two failed ports and leave out the first device, which
    // succeeded.
    const std::string rerun = TextOf(summary, "rerun");
    EXPECT_NE(rerun.find("--port " + devices_[1].port.path), std::string::npos) << rerun;
    EXPECT_NE(rerun.find("--port " + devices_[2].port.path), std::string::npos) << rerun;
    // The space after the path keeps a longer name from matching: without it, /dev/pts/1 would be
    // found inside /dev/pts/12.
    EXPECT_EQ(rerun.find(devices_[0].port.path + " "), std::string::npos) << rerun;

    const auto records = LogBySlot();
    const std::string imageSha = DescribeFirmware(kDeviceIndexZKS310).imageSha256;
    for (const auto& [slot, outcome] : expected) {
        // ASSERT, because records.at() below would throw for a slot without a record.
        ASSERT_TRUE(records.count(slot)) << slot;
        const JsonValue& record = records.at(slot);
        EXPECT_EQ(TextOf(record, "outcome"), outcome) << slot;
        EXPECT_EQ(TextOf(record, "port"), devices_[static_cast<size_t>(slot - 1)].port.path);
        EXPECT_EQ(TextOf(record, "host"), "test-host");
        EXPECT_EQ(TextOf(record, "imageSha256"), imageSha);
        EXPECT_GT(NumberOf(record, "bytesSent"), 0) << slot;
    }
    // The log carries a numeric code beside the outcome text: here 1 goes with success, 7 with
    // refused and 6 with timeout.
    EXPECT_EQ(NumberOf(records.at(1), "resultCode"), 1);
    EXPECT_EQ(NumberOf(records.at(2), "resultCode"), 7);
    EXPECT_EQ(NumberOf(records.at(3), "resultCode"), 6);
    // A whole run sends more than a run cut short by a refusal.
    EXPECT_GT(NumberOf(records.at(1), "bytesSent"), NumberOf(records.at(2), "bytesSent"));
}

// Ctrl-C while all four are writing flash: every run ends, every port is
// released, and each device has its record and says what it now holds.
TEST_F(BenchRunPtyTest, InterruptEndsEveryRunWithARecordPerDevice)
{
    // The runs must still be going when the watcher, which looks every 20 ms, has seen blocks
    // written on all four. That is why these devices are added with true, unlike those in the test
    // above.
    for (int i = 0; i < 4; ++i) AddDevice(true);
    std::atomic<bool> cancel{false};
    // Lets the watcher stop if the runs end before it has seen all four writing. Without it the
    // join below would wait forever.
    std::atomic<bool> stopWatching{false};
    std::thread watcher([&] {
        // Interrupt once every device has had flash blocks written.
        while (!stopWatching.load()) {
            bool allWriting = true;
            for (auto& sim : sims_) allWriting = allWriting && sim->Summary().flashBlocksWritten > 0;
            if (allWriting) {
                cancel.store(true);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Run blocks this thread until the bench is over, which is why the interrupt has to come from
    // the watcher thread.
    const int exitCode = Run(OutputMode::Plain, &cancel);
    stopWatching.store(true);
    // Joined before the first ASSERT: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable terminates the whole program.
    watcher.join();

    // If the interrupt was never sent, the checks below would fail for the wrong reason, so the
    // test stops here.
    ASSERT_TRUE(cancel.load()) << "the runs ended before all four were writing flash";
    EXPECT_EQ(exitCode, kExitInterrupted);
    for (auto& sim : sims_) EXPECT_TRUE(sim->RunEnded() || sim->WaitForRunEnd(kRunEndWaitMs)) << "port left open";

    const auto records = LogBySlot();
    for (int slot = 1; slot <= 4; ++slot) {
        ASSERT_TRUE(records.count(slot)) << slot;
        EXPECT_EQ(TextOf(records.at(slot), "outcome"), "interrupted");
        EXPECT_NE(TextOf(records.at(slot), "note").find("must be programmed again"), std::string::npos);
    }
    const std::string out = ReadAll(out_);
    // An interrupted device counts as one that did not succeed, so four interrupted runs give 0 of
    // 4.
    EXPECT_NE(out.find("0 of 4 devices programmed; 4 did not succeed."), std::string::npos) << out;
    for (const BenchDevice& device : devices_) {
        // A device's plain output line starts with its slot and port in brackets, in the form "[1
        // /dev/pts/5] ".
        EXPECT_NE(out.find("[" + std::to_string(device.slot) + " " + device.port.path + "] Interrupted after the flash "
                           "erase"),
                  std::string::npos)
            << out;
    }
}

}  // namespace
}  // namespace norvane
