#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/bench/BenchDisplay.h"
#include "serial/Clock.h"

namespace norvane {

// The one writer of a bench run's output. Job threads hand it whole lines
// (off a terminal) or changes to their own slot's view (on a terminal); it
// writes under one lock, so lines never interleave. On a terminal the main
// thread redraws the block of slot lines in place. Times are the clock's
// milliseconds since the console was made.
class BenchConsole {
public:
    BenchConsole(std::FILE* out, bool live, std::vector<SlotView> slots, Clock& clock);

    // Milliseconds since the console was made.
    uint64_t ElapsedMs() const;

    void WriteLine(const std::string& line);
    void WriteLines(const std::vector<std::string>& lines);

    // Changes slot `index` (0-based) under the lock.
    void UpdateSlot(size_t index, const std::function<void(SlotView&)>& change);
    // Draws the slot lines (first time) or redraws them in place when
    // something changed since the last draw. Live mode only.
    void Redraw();

private:
    void DrawLocked();

    std::mutex mutex_;
    std::FILE* out_;
    bool live_;
    std::vector<SlotView> slots_;
    Clock& clock_;
    uint32_t startMs_;
    size_t portWidth_ = 4;
    bool drawn_ = false;
    bool dirty_ = true;
    uint64_t lastDrawMs_ = 0;
};

}  // namespace norvane
