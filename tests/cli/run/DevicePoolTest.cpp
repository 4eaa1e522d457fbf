// The device pool over in-memory lines: each job ends in its own result, a
// job that is held up does not hold up the others, and the pool hands back
// finished jobs in the order they were started.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/run/DevicePool.h"
#include "cli/run/PortSource.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using test::MemoryLine;

// How many runs are between their first status and their result, and the most ever.
struct AtOnce {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
};

// A display that can hold its run at the first status until released.
class GateDisplay final : public DeviceRunDisplay {
public:
    explicit GateDisplay(bool held, AtOnce* atOnce = nullptr) : held_(held), atOnce_(atOnce) {}

    void Hint(const std::string&) override {}
    void Status(const std::string&, int32_t) override
    {
        if (atOnce_ != nullptr && !started_) {
            started_ = true;
            const int now = ++atOnce_->now;
            for (int most = atOnce_->most; now > most && !atOnce_->most.compare_exchange_weak(most, now);) {
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !held_; });
    }
    void Progress(uint32_t, uint32_t) override {}
    void Result(const DeviceResult&) override
    {
        if (atOnce_ != nullptr) --atOnce_->now;
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_;
    AtOnce* atOnce_;
    bool started_ = false;  // on the run's thread only
};

// One job on its own clock and line; `refuseAt`: the command the device refuses (0: none).
struct PoolDevice {
    PoolDevice(int slot, bool held, uint8_t refuseAt, AtOnce* atOnce = nullptr)
        : display(held, atOnce), refuseAt(refuseAt)
    {
        auto made = std::make_unique<DeviceJob>();
        made->request.model = ModelAt(kDeviceIndexZKS310);
        made->request.slot = slot;
        made->request.port.path = "memory " + std::to_string(slot);
        made->request.clock = &clock;
        made->request.makeEngine = [this](const std::string&, Clock& engineClock) {
            auto line = std::make_unique<MemoryLine>(clock);
            line->SetDevice([at = this->refuseAt](const MemoryLine::DeviceCommand& command) {
                const bool refuse = at != 0 && command.code == at;
                return std::optional<MemoryLine::DeviceReply>(
                    MemoryLine::DeviceReply{refuse ? MemoryLine::kRefused : MemoryLine::kAccepted, 0});
            });
            return std::make_unique<KT_Comm>(std::move(line), engineClock);
        };
        made->display = &display;
        job = std::move(made);
    }

    ManualClock clock{1000};
    GateDisplay display;
    uint8_t refuseAt;
    std::unique_ptr<DeviceJob> job;
};

TEST(DevicePoolTest, EachJobEndsInItsOwnResultInTheOrderStarted)
{
    std::vector<std::unique_ptr<PoolDevice>> devices;
    for (int slot = 1; slot <= 3; ++slot) {
        devices.push_back(std::make_unique<PoolDevice>(slot, false, slot == 2 ? kCmdErase : 0));
    }
    DevicePool pool(3);
    for (auto& device : devices) {
        ASSERT_TRUE(pool.HasRoom());
        pool.Start(std::move(device->job));
    }
    EXPECT_FALSE(pool.HasRoom());
    const auto jobs = pool.TakeAll();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(pool.Running(), 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(jobs[static_cast<size_t>(i)]->result.slot, i + 1);
        EXPECT_EQ(jobs[static_cast<size_t>(i)]->result.outcome.kind,
                  i == 1 ? UpdateOutcomeKind::Refused : UpdateOutcomeKind::Success);
    }
}

TEST(DevicePoolTest, AHeldJobDoesNotHoldUpTheOthers)
{
    PoolDevice held(1, true, 0);
    PoolDevice quick(2, false, 0);
    DevicePool pool(2);
    pool.Start(std::move(held.job));
    pool.Start(std::move(quick.job));

    std::vector<std::unique_ptr<DeviceJob>> finished;
    while (finished.empty()) {
        pool.WaitForFinished(1000);
        finished = pool.TakeFinished();
    }
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]->result.slot, 2);
    EXPECT_EQ(pool.Running(), 1u);
    EXPECT_TRUE(pool.HasRoom());
    EXPECT_FALSE(pool.WaitForAllFinished(20));

    held.display.Release();
    EXPECT_TRUE(pool.WaitForAllFinished(60000));
    const auto rest = pool.TakeFinished();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]->result.slot, 1);
    EXPECT_EQ(rest[0]->result.outcome.kind, UpdateOutcomeKind::Success);
}

// A fixed list on a pool smaller than the list: never more at once than the
// pool takes, the next one starts as one ends, and the results come in the
// list's order however the runs finish.
TEST(DevicePoolTest, AFixedListRunsAtMostNAtOnceWithResultsInItsOrder)
{
    AtOnce atOnce;
    std::vector<std::unique_ptr<PoolDevice>> devices;
    devices.push_back(std::make_unique<PoolDevice>(1, true, 0, &atOnce));  // held until the others are done
    for (int slot = 2; slot <= 4; ++slot) devices.push_back(std::make_unique<PoolDevice>(slot, false, 0, &atOnce));
    std::vector<std::unique_ptr<DeviceJob>> jobs;
    for (auto& device : devices) jobs.push_back(std::move(device->job));
    GateDisplay& held = devices[0]->display;
    int looks = 0;
    const std::vector<DeviceResult> results = RunFixedList(std::move(jobs), 2, 5, [&] {
        // Devices 2 to 4 pass one after another beside the held one; then it may end.
        if (++looks > 1 && atOnce.most >= 2 && atOnce.now <= 1) held.Release();
    });
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)].slot, i + 1);
        EXPECT_EQ(results[static_cast<size_t>(i)].outcome.kind, UpdateOutcomeKind::Success);
    }
    EXPECT_EQ(atOnce.most, 2) << "never more at once than the pool takes";
}

}  // namespace
}  // namespace norvane
