#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/TZKxUpdater.h"
#include "app/UpdaterView.h"

namespace norvane::test {

// A view without a toolkit: keeps what the window logic shows, and queues the
// posted notifications until the test delivers them, as an event loop would.
class RecordingView final : public UpdaterView {
public:
    void ShowPanel(WindowPanel shown) override { panel = shown; }
    void SetLabel(WindowLabel label, const std::string& text) override
    {
        labels[label] = text;
        labelHistory[label].push_back(text);
    }
    void SetPortEntries(const std::vector<std::string>& names) override
    {
        entries = names;
        selection = -1;
    }
    void SetPortSelection(int32_t index) override { selection = index; }
    void SetEnabled(WindowControl control, bool isEnabled) override { enabled[control] = isEnabled; }
    void SetFocus(WindowControl control) override { focus = control; }
    void ShowReason(const std::string& text) override { reasons.push_back(text); }
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        return answerYes;
    }
    void SetProgress(int32_t percent) override { progress = percent; }
    void RepaintProgramPanel() override { ++repaints; }
    void Terminate() override { ++terminations; }

    void PostNotification(int message) noexcept override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(message);
        posted_.push_back(message);
        changed_.notify_all();
    }

    // Hands every queued notification to the window, oldest first; returns how
    // many the window took as its own.
    int Deliver(TZKxUpdater& window)
    {
        int handled = 0;
        for (;;) {
            int message = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) {
                    return handled;
                }
                message = queue_.front();
                queue_.pop_front();
            }
            handled += window.OnAppMessage(message) ? 1 : 0;
        }
    }

    // Every notification posted so far, in order.
    std::vector<int> Posted() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_;
    }

    // Waits (generously) until `message` has been posted; false if it never was.
    bool WaitForPosted(int message, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this, message] {
            for (int posted : posted_) {
                if (posted == message) {
                    return true;
                }
            }
            return false;
        });
    }

    // Waits (generously) until a notification waits for delivery.
    bool WaitForQueued(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return !queue_.empty(); });
    }

    bool Enabled(WindowControl control) const
    {
        const auto found = enabled.find(control);
        return found != enabled.end() && found->second;
    }
    std::string Label(WindowLabel label) const
    {
        const auto found = labels.find(label);
        return found == labels.end() ? std::string() : found->second;
    }

    WindowPanel panel = WindowPanel::DeviceSelect;
    std::map<WindowLabel, std::string> labels;
    std::map<WindowLabel, std::vector<std::string>> labelHistory;
    std::vector<std::string> entries;
    int32_t selection = -1;
    std::map<WindowControl, bool> enabled;
    WindowControl focus = WindowControl::BTN_ZKS_310;
    int32_t progress = 0;
    std::vector<std::string> reasons;    // every ShowReason, in order
    std::vector<std::string> questions;  // every AskYesNo, in order
    bool answerYes = false;              // the answer AskYesNo gives
    int repaints = 0;
    int terminations = 0;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    std::vector<int> posted_;
};

}  // namespace norvane::test
