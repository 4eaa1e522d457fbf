#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "update/UpdateJob.h"
#include "update/UpdateStatusTexts.h"
#include "tests/update/FakeRunSteps.h"

namespace norvane::test {

// An update run for pictures of the window mid-run: stops in the middle of
// the flash phase at kPercent, without touching any port, until released;
// then posts `finalStatus` (if any) at 100% and finishes. Serves as
// WindowServices::runUpdate.
class HeldSampleRun {
public:
    static constexpr int kPercent = 42;

    explicit HeldSampleRun(std::optional<std::string> finalStatus = std::nullopt)
        : finalStatus_(std::move(finalStatus))
    {
    }

    void operator()(const UpdateRequest&, UpdateStatusSink& sink)
    {
        ProgrammingAt(sink, kPercent);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return released_; });
        }
        SettleWith(sink, finalStatus_.value_or(std::string()), 100);
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const std::optional<std::string> finalStatus_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

}  // namespace norvane::test
