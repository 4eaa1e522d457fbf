#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/bench/BenchDisplay.h"
#include "cli/output/AsyncWriter.h"
#include "serial/Clock.h"

namespace norvane {

// The one writer of a bench run's output. Job threads hand it whole lines
// (off a terminal) or changes to their own slot's view (on a terminal); the
// text goes out whole and in order on a writer thread of its own, so a slow
// or stopped reader (a pager, a full pipe, Ctrl-S) never holds a device. On
// a terminal the main thread redraws the block of slot lines in place; a
// redraw still queued when the next comes is dropped for it. Times are the
// clock's milliseconds since the console was made.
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

    // Returns when everything handed over so far is written.
    void Drain() { writer_.Drain(); }
    // True once a write failed (see AsyncWriter::Failed).
    bool OutputFailed() const { return writer_.Failed(); }

private:
    void DrawLocked();

    std::mutex mutex_;
    bool live_;
    std::vector<SlotView> slots_;
    Clock& clock_;
    uint32_t startMs_;
    size_t portWidth_ = 4;
    bool drawn_ = false;
    bool dirty_ = true;
    uint64_t lastDrawMs_ = 0;
    AsyncWriter writer_;  // last: it ends (writing what is queued) before the rest goes
};

}  // namespace norvane
