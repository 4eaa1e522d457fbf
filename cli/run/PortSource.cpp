/*
 * Drives a device pool from a source of jobs until the source stops taking, then drains what still
 * runs. A job's ownership goes from the source to the pool by Take and Start, and comes back by
 * Settled with its result filled in. FixedPortSource is the list form, and RunFixedList ties the
 * two together.
 */
#include "cli/run/PortSource.h"

#include <algorithm>

namespace norvane {

void RunFromSource(DevicePool& pool, PortSource& source, uint32_t lookMs)
{
    while (source.Taking()) {
        source.Look();
        for (auto& job : pool.TakeFinished()) source.Settled(std::move(job));
        // What just settled may have been the last (or a lost record): no wait.
        if (!source.Taking()) break;
        for (auto& job : source.Take(pool.Room())) pool.Start(std::move(job));
        source.Idle();
        pool.WaitForFinished(lookMs);
    }
    source.Closing();
    for (auto& job : pool.TakeAll()) source.Settled(std::move(job));
}

FixedPortSource::FixedPortSource(std::vector<std::unique_ptr<DeviceJob>> jobs, std::function<void()> idle)
    : results_(jobs.size()), idle_(std::move(idle))
{
    // Moving a unique_ptr leaves the job at its address, so these raw pointers still identify it
    // after the pool hands it back.
    for (const auto& job : jobs) order_.push_back(job.get());
    // Reversed so that pop_back hands out list order: A, B, C is kept as C, B, A.
    std::reverse(jobs.begin(), jobs.end());
    waiting_ = std::move(jobs);
}

std::vector<std::unique_ptr<DeviceJob>> FixedPortSource::Take(size_t room)
{
    std::vector<std::unique_ptr<DeviceJob>> taken;
    while (!waiting_.empty() && taken.size() < room) {
        taken.push_back(std::move(waiting_.back()));
        waiting_.pop_back();
    }
    return taken;
}

void FixedPortSource::Settled(std::unique_ptr<DeviceJob> job)
{
    const auto at = std::find(order_.begin(), order_.end(), job.get());
    if (at == order_.end()) return;
    // Jobs may finish in another order than they started, so the result goes to the job's place in
    // the list.
    results_[static_cast<size_t>(at - order_.begin())] = job->result;
    ++settled_;
}

std::vector<DeviceResult> RunFixedList(std::vector<std::unique_ptr<DeviceJob>> jobs, size_t maxAtOnce,
                                       uint32_t lookMs, std::function<void()> idle)
{
    DevicePool pool(maxAtOnce);
    FixedPortSource source(std::move(jobs), std::move(idle));
    RunFromSource(pool, source, lookMs);
    return source.Results();
}

}  // namespace norvane
