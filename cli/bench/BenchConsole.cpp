#include "cli/bench/BenchConsole.h"

#include <algorithm>

namespace norvane {

namespace {

// A line whose rate was drawn this long ago is redrawn even without news,
// so the rate column keeps up.
constexpr uint64_t kRateRefreshMs = 1000;

}  // namespace

BenchConsole::BenchConsole(std::FILE* out, bool live, std::vector<SlotView> slots, Clock& clock)
    : live_(live), slots_(std::move(slots)), clock_(clock), startMs_(clock.NowMs()), writer_(out)
{
    for (const SlotView& slot : slots_) portWidth_ = std::max(portWidth_, std::min(slot.port.size(), kBenchPortColumnMax));
}

uint64_t BenchConsole::ElapsedMs() const
{
    // The unsigned difference stays right across the clock's 32-bit wrap.
    return static_cast<uint32_t>(clock_.NowMs() - startMs_);
}

void BenchConsole::WriteLine(const std::string& line)
{
    WriteLines({line});
}

void BenchConsole::WriteLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.Write(std::move(text));
}

void BenchConsole::UpdateSlot(size_t index, const std::function<void(SlotView&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= slots_.size()) return;
    change(slots_[index]);
    dirty_ = true;
}

void BenchConsole::Redraw()
{
    if (!live_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t now = ElapsedMs();
    if (drawn_ && !dirty_ && now - lastDrawMs_ < kRateRefreshMs) return;
    DrawLocked();
    lastDrawMs_ = now;
    dirty_ = false;
}

void BenchConsole::DrawLocked()
{
    std::string text;
    // Back to the first slot line: one line up per slot. The first draw
    // makes the lines the later ones go back over, so it is never dropped.
    const bool replaceable = drawn_;
    if (drawn_ && !slots_.empty()) text += "\x1b[" + std::to_string(slots_.size()) + "A";
    const uint64_t now = ElapsedMs();
    for (const SlotView& slot : slots_) {
        text += '\r';
        text += FormatBenchLine(slot, now, portWidth_);
        text += "\x1b[K\n";
    }
    writer_.Write(std::move(text), replaceable);
    drawn_ = true;
}

}  // namespace norvane
