#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cli/run/DevicePool.h"

namespace norvane {

// Where a pool's devices come from: a fixed list (one device, a bench) or a
// watched port list (a station, with its allow-list and open retry).
// Called on the one thread that runs the pool.
class PortSource {
public:
    virtual ~PortSource() = default;
    // False once no more devices are taken (a fixed list whose devices have
    // all settled, Ctrl-C at a station, a record that was lost).
    virtual bool Taking() const = 0;
    // A new look at the ports: what appeared, what went.
    virtual void Look() {}
    // The jobs to start now, at most `room`.
    virtual std::vector<std::unique_ptr<DeviceJob>> Take(size_t room) = 0;
    // A job that has run, with its settled result.
    virtual void Settled(std::unique_ptr<DeviceJob> job) = 0;
    // Between two looks (a display redraws).
    virtual void Idle() {}
    // No more are taken: the jobs still running are to end (a station
    // cancels them); each still settles.
    virtual void Closing() {}
};

// The one loop of every way of running devices: look, settle what has
// finished, start what may start, wait for the next look or a job's end;
// once the source takes no more, what still runs ends and settles.
void RunFromSource(DevicePool& pool, PortSource& source, uint32_t lookMs);

// A fixed list of device jobs, all handed out at the first look; their
// results in the list's order once every one has settled.
class FixedPortSource final : public PortSource {
public:
    explicit FixedPortSource(std::vector<std::unique_ptr<DeviceJob>> jobs, std::function<void()> idle = {});

    bool Taking() const override { return settled_ < results_.size(); }
    std::vector<std::unique_ptr<DeviceJob>> Take(size_t room) override;
    void Settled(std::unique_ptr<DeviceJob> job) override;
    void Idle() override
    {
        if (idle_) idle_();
    }

    const std::vector<DeviceResult>& Results() const { return results_; }

private:
    std::vector<std::unique_ptr<DeviceJob>> waiting_;  // in list order, from the back
    std::vector<const DeviceJob*> order_;
    std::vector<DeviceResult> results_;
    size_t settled_ = 0;
    std::function<void()> idle_;
};

// Runs a fixed list of jobs on a pool of `maxAtOnce`; the results in the list's order.
std::vector<DeviceResult> RunFixedList(std::vector<std::unique_ptr<DeviceJob>> jobs, size_t maxAtOnce,
                                       uint32_t lookMs = 100, std::function<void()> idle = {});

}  // namespace norvane
