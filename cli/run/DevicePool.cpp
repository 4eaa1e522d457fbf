/*
 * Keeps one list entry per started job; its thread runs the device, sets the entry's flag under
 * the mutex and wakes the waiter. A finished job still counts against the room until it is taken,
 * so the owner has to alternate starting, waiting and taking.
 */
#include "cli/run/DevicePool.h"

#include <chrono>
#include <system_error>

namespace norvane {

DevicePool::~DevicePool()
{
    for (Entry& running : jobs_) {
        if (running.thread.joinable()) running.thread.join();
    }
}

void DevicePool::RunJob(Entry& running)
{
    DeviceJob& job = *running.job;
    job.result = RunDevice(job.request, *job.display);
    {
        // The result is stored before the flag is set under the lock, so whoever reads the flag as
        // true also sees the whole result.
        std::lock_guard<std::mutex> lock(mutex_);
        running.finished = true;
    }
    finished_.notify_all();
}

DeviceJob& DevicePool::Start(std::unique_ptr<DeviceJob> job)
{
    // A list keeps this entry's address valid while others are added or erased; the thread holds a
    // pointer to it.
    Entry& running = jobs_.emplace_back();
    running.job = std::move(job);
    Entry* raw = &running;
    try {
        running.thread = std::thread([this, raw] { RunJob(*raw); });
    } catch (const std::system_error&) {
        // No thread to be had: this device runs here, after the others started.
        RunJob(running);
    }
    return *running.job;
}

bool DevicePool::WaitFor(uint32_t ms, bool all)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // With an empty pool, `all` is true at once (0 == 0), while waiting for any one job lasts the
    // full `ms` and gives false.
    return finished_.wait_for(lock, std::chrono::milliseconds(ms), [this, all] {
        size_t finished = 0;
        for (const Entry& running : jobs_) finished += running.finished ? 1 : 0;
        return all ? finished == jobs_.size() : finished > 0;
    });
}

std::vector<std::unique_ptr<DeviceJob>> DevicePool::TakeFinished()
{
    std::vector<std::unique_ptr<DeviceJob>> taken;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished = it->finished;
        }
        if (!finished) {
            ++it;
            continue;
        }
        // Destroying a joinable std::thread ends the process, so join before erase. A job that ran
        // inside Start has no thread to join.
        if (it->thread.joinable()) it->thread.join();
        taken.push_back(std::move(it->job));
        it = jobs_.erase(it);
    }
    return taken;
}

std::vector<std::unique_ptr<DeviceJob>> DevicePool::TakeAll()
{
    for (Entry& running : jobs_) {
        if (running.thread.joinable()) running.thread.join();
    }
    std::vector<std::unique_ptr<DeviceJob>> taken;
    for (Entry& running : jobs_) taken.push_back(std::move(running.job));
    jobs_.clear();
    return taken;
}

}  // namespace norvane
