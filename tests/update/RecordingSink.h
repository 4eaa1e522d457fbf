#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/UpdateJob.h"
#include "update/UpdateStatusTexts.h"
#include "tests/support/ManualClock.h"

namespace norvane::test {

// Records everything an update run reports, in order, with the clock time
// of each status, as the window shows it: a status per step, a
// "Programming ..." with its percentage per block, the settled outcome's
// text, then the end. `outcome` holds what the run returned, for the test to
// set; `settled` what reached Settled().
class RecordingSink final : public UpdateStatusSink {
public:
    enum class Kind { Status, Finished };

    struct Event {
        Kind kind;
        std::string text;
        int32_t percent = 0;
        uint32_t timeMs = 0;
    };

    struct ProgressStep {
        uint32_t bytesSoFar;
        uint32_t total;
    };

    explicit RecordingSink(ManualClock* clock = nullptr) : clock_(clock) {}

    void Phase(UpdatePhase phase) override { Status(PhaseText(phase), 0); }
    void Progress(uint32_t bytesSoFar, uint32_t total) override
    {
        progress.push_back({bytesSoFar, total});
        if (onProgress) {
            onProgress(bytesSoFar);
        }
        Status(kStatusProgramming, ProgressPercent(bytesSoFar, total));
    }
    void Settled(const UpdateOutcome& result) override
    {
        settled = result;
        Status(result.statusText, result.percent);
        events.push_back({Kind::Finished, {}, 0, 0});
        if (onFinished) {
            onFinished();
        }
    }

    // Returns copies, so a reference taken from the result lasts only as long as that vector.
    std::vector<Event> Statuses() const
    {
        std::vector<Event> statuses;
        for (const Event& event : events) {
            if (event.kind == Kind::Status) {
                statuses.push_back(event);
            }
        }
        return statuses;
    }

    std::vector<std::string> StatusTexts() const
    {
        std::vector<std::string> texts;
        for (const Event& event : Statuses()) {
            texts.push_back(event.text);
        }
        return texts;
    }

    int FinishedCount() const
    {
        int count = 0;
        for (const Event& event : events) {
            count += event.kind == Kind::Finished ? 1 : 0;
        }
        return count;
    }

    std::vector<Event> events;
    UpdateOutcome settled;
    std::vector<ProgressStep> progress;
    UpdateOutcome outcome;
    std::function<void(const std::string&)> onStatus;
    std::function<void(uint32_t)> onProgress;
    std::function<void()> onFinished;

private:
    void Status(const std::string& text, int32_t percent)
    {
        events.push_back({Kind::Status, text, percent, clock_ != nullptr ? clock_->NowMs() : 0});
        if (onStatus) {
            onStatus(text);
        }
    }

    // Borrowed, so it must outlive the sink's last PostStatus.
    ManualClock* clock_;
};

}  // namespace norvane::test
