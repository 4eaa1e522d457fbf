#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/run/DeviceRun.h"

namespace norvane {

// One device for the pool: its request and its display, and once it has
// run, its settled result. Each way of running devices adds what it keeps
// per device (a station: the port's key, an unplug flag).
struct DeviceJob {
    virtual ~DeviceJob() = default;

    DeviceRunRequest request;
    DeviceRunDisplay* display = nullptr;
    DeviceResult result;
};

// Runs device jobs on threads of their own, at most `maxAtOnce` at once (a
// single device is a pool of one). A job that fails or hangs never stops the
// others; each ends in its result. Taking finished jobs joins their thread.
// Not thread-safe: one thread starts and takes jobs.
class DevicePool {
public:
    explicit DevicePool(size_t maxAtOnce) : maxAtOnce_(maxAtOnce > 0 ? maxAtOnce : 1) {}
    // Waits for every job still running.
    ~DevicePool();

    DevicePool(const DevicePool&) = delete;
    DevicePool& operator=(const DevicePool&) = delete;

    size_t Running() const { return jobs_.size(); }
    bool HasRoom() const { return jobs_.size() < maxAtOnce_; }
    size_t Room() const { return HasRoom() ? maxAtOnce_ - jobs_.size() : 0; }
    // Starts `job` on a thread (no thread to be had: runs it here, now).
    // Returns the job, which the pool keeps until it is taken.
    DeviceJob& Start(std::unique_ptr<DeviceJob> job);
    // True when a job has finished; waits at most `ms` for that.
    bool WaitForFinished(uint32_t ms) { return WaitFor(ms, false); }
    // True when every job has finished; waits at most `ms` for that.
    bool WaitForAllFinished(uint32_t ms) { return WaitFor(ms, true); }
    // The finished jobs, joined, in the order they were started.
    std::vector<std::unique_ptr<DeviceJob>> TakeFinished();
    // Waits for every job and takes them all, in the order they were started.
    std::vector<std::unique_ptr<DeviceJob>> TakeAll();

private:
    struct Entry {
        std::unique_ptr<DeviceJob> job;
        std::thread thread;
        bool finished = false;  // under mutex_
    };

    void RunJob(Entry& running);
    bool WaitFor(uint32_t ms, bool all);

    size_t maxAtOnce_;
    std::list<Entry> jobs_;
    std::mutex mutex_;
    std::condition_variable finished_;
};

}  // namespace norvane
