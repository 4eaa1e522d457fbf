/*
 * Formats and writes what a station shows: a live block, plain lines or JSON objects, depending on
 * the mode. Update and Result store the slot's newest view under one mutex; off a terminal they
 * also write the change at once, while in live mode Redraw later draws the block from the stored
 * views. Lines that Result or Message put above the block first erase it and reset its line count,
 * so that the next Redraw draws it afresh below them. Summary prints the final table or object and
 * drains the writer.
 */
#include "cli/station/StationDisplay.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/run/ExitCodes.h"

namespace norvane {

namespace {

// Plain lines show the progress in steps of this size, as a single run does.
constexpr int32_t kPlainStepPercent = 10;
constexpr double kMsPerHour = 3600000.0;

const char* StateWord(SlotState state)
{
    switch (state) {
    case SlotState::Empty: return "empty";
    case SlotState::Ignored: return "ignored";
    case SlotState::Waiting: return "waiting";
    case SlotState::Programming: return "programming";
    case SlotState::Done: return "done";
    case SlotState::Failed: return "failed";
    }
    return "";
}

std::string SlotName(const StationSlotView& view)
{
    return view.label.empty() ? std::to_string(view.number) : view.label;
}

// Never cuts: longer text is kept whole and pushes the later columns to the right.
std::string Padded(std::string text, size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Drops the fraction of a second and does not wrap hours into days; 3725000 ms is 3725 s and gives
// 1:02:05.
std::string Duration(uint64_t ms)
{
    const uint64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

// An empty value becomes an explicit null, so the key is still present in the object.
JsonObject& AddOrNull(JsonObject& object, std::string_view key, const std::string& value)
{
    return value.empty() ? object.AddNull(key) : object.Add(key, value);
}

}  // namespace

double StationTotals::PerHour() const
{
    // No elapsed time gives 0 rather than a division by zero; 12 devices in 1800000 ms give 12 *
    // 3600000 / 1800000 = 24 an hour.
    return elapsedMs == 0 ? 0.0 : programmed * kMsPerHour / static_cast<double>(elapsedMs);
}

std::string StationStateText(const StationSlotView& view)
{
    switch (view.state) {
    case SlotState::Empty: return "empty";
    case SlotState::Ignored: return "ignored: " + view.text;
    case SlotState::Waiting: return "waiting";
    case SlotState::Programming: return "programming " + std::to_string(view.percent) + "%";
    case SlotState::Done: return "done - unplug";
    case SlotState::Failed: return "failed - unplug to retry (" + view.text + ")";
    }
    return {};
}

std::string FormatStationLine(const StationSlotView& view)
{
    std::string line = Padded(SlotName(view), 4) + "  " + Padded(view.port, 14) + "  " + StationStateText(view);
    // A wrapped line would break the redraw on an 80-column terminal.
    constexpr size_t kLineMax = 79;
    // Keeps 76 bytes and adds three dots. The slot and port columns with their gaps take at least
    // 22 (4 + 2 + 14 + 2), which leaves at most 57 for the state text.
    if (line.size() > kLineMax) line = line.substr(0, kLineMax - 3) + "...";
    return line;
}

std::string FormatStationSummary(const std::vector<StationSlotView>& slots, const StationTotals& totals)
{
    std::string text = "Slot  Place                                     Programmed  Failed  Last result\n";
    for (const StationSlotView& view : slots) {
        text += Padded(SlotName(view), 4) + "  " + Padded(view.place.empty() ? view.port : view.place, 40) + "  " +
                Padded(std::to_string(view.programmed), 10) + "  " + Padded(std::to_string(view.failed), 6) + "  " +
                (view.lastResult.empty() ? "-" : view.lastResult) + "\n";
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", totals.PerHour());
    text += std::to_string(totals.programmed) + " programmed, " + std::to_string(totals.failed) + " failed in " +
            Duration(totals.elapsedMs) + " (" + rate + " programmed per hour)\n";
    return text;
}

std::string StationSummaryJson(const std::vector<StationSlotView>& slots, const StationTotals& totals, int exitCode)
{
    std::vector<std::string> items;
    for (const StationSlotView& view : slots) {
        JsonObject slot;
        slot.Add("slot", view.number);
        AddOrNull(slot, "slot_label", view.label);
        AddOrNull(slot, "physical_path", view.place);
        slot.Add("port", view.port).Add("programmed", view.programmed).Add("failed", view.failed);
        AddOrNull(slot, "lastResult", view.lastResult);
        items.push_back(slot.Text());
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", totals.PerHour());
    JsonObject object;
    object.Add("event", "summary").Add("exitCode", exitCode).Add("programmed", totals.programmed)
        .Add("failed", totals.failed).Add("elapsedMs", static_cast<int64_t>(totals.elapsedMs))
        .AddRaw("perHour", rate).AddRaw("slots", JsonArray(items)).Add("schema_version", kSchemaVersion);
    return object.Text();
}

StationDisplay::StationDisplay(std::FILE* out, OutputMode mode, std::FILE* err)
    : mode_(mode), writer_(out), err_(err)
{
}

std::string StationDisplay::Prefix(const StationSlotView& view) const
{
    return "[" + SlotName(view) + " " + view.port + "] ";
}

std::string StationDisplay::EventJson(const StationSlotView& view, const std::string& event) const
{
    JsonObject object;
    object.Add("event", event).Add("slot", view.number);
    AddOrNull(object, "slot_label", view.label);
    AddOrNull(object, "physical_path", view.place);
    object.Add("port", view.port).Add("state", StateWord(view.state));
    // The view's text changes meaning with the state, so it goes out as status, as reason or not
    // at all.
    if (view.state == SlotState::Programming) {
        object.Add("status", view.text).Add("percent", view.percent);
    } else if (view.state == SlotState::Ignored) {
        object.Add("reason", view.text);
    }
    object.Add("schema_version", kSchemaVersion);
    return object.Text();
}

void StationDisplay::Update(const StationSlotView& view, const std::string& event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before any early return, because Redraw draws from this map even when no line is
    // written here.
    slots_[view.number] = view;
    dirty_ = true;
    // Quiet holds back only the plain lines; JSON events are still written.
    if (mode_ == OutputMode::Live || (quiet_ && mode_ == OutputMode::Plain)) return;
    if (event == "status") {
        // Off a terminal: a line per 10 % step (and per new status text).
        const int32_t step = view.percent / kPlainStepPercent;
        // A new entry counts as fresh, so a device's first status is written whatever its
        // percentage. After that, 42 followed by 47 stays in step 4 and writes nothing, while 50
        // is step 5 and writes a line.
        auto [at, fresh] = lastStep_.emplace(view.number, -1);
        if (!fresh && at->second == step && mode_ == OutputMode::Plain) return;
        if (!fresh && at->second == step && mode_ == OutputMode::Json) return;
        at->second = step;
    } else {
        // Any other event forgets the step, so the next run in this slot shows its first status
        // even if it falls in the same step.
        lastStep_.erase(view.number);
    }
    if (mode_ == OutputMode::Json) {
        writer_.Write(EventJson(view, event) + "\n");
        return;
    }
    std::string text = StationStateText(view);
    if (event == "status") text = view.text + " " + std::to_string(view.percent) + "%";
    if (event == "gone") text = "unplugged";
    writer_.Write(Prefix(view) + text + "\n");
}

void StationDisplay::Result(const StationSlotView& view, const DeviceResult& result, bool unplugged)
{
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[view.number] = view;
    dirty_ = true;
    lastStep_.erase(view.number);
    if (mode_ == OutputMode::Json) {
        JsonObject object;
        object.Add("event", "result").Add("slot", view.number);
        AddOrNull(object, "slot_label", view.label);
        AddOrNull(object, "physical_path", view.place);
        object.Add("port", view.port).Add("outcome", unplugged ? "unplugged" : OutcomeKindName(result.outcome.kind))
            .Add("resultCode", static_cast<int64_t>(result.outcome.resultCode))
            .Add("status", result.outcome.statusText).Add("exitCode", result.exitCode)
            .Add("durationMs", static_cast<int64_t>(result.durationMs));
        // Three answers: null when no record is kept, true when it was written, false for any
        // other record state.
        if (result.record == RecordState::NotKept) {
            object.AddNull("logged");
        } else {
            object.Add("logged", result.record == RecordState::Written);
        }
        AddOrNull(object, "detail", FailureDetail(result.outcome));
        AddOrNull(object, "note", result.note);
        object.Add("schema_version", kSchemaVersion);
        writer_.Write(object.Text() + "\n");
        return;
    }
    std::string lines;
    // In live mode the slot's own row shows the result, so only a detail or a note is added above
    // the block.
    if (mode_ == OutputMode::Plain) lines += Prefix(view) + result.outcome.statusText + "\n";
    const std::string& detail = FailureDetail(result.outcome);
    // False when the status text already contains the detail, which would only repeat it.
    const bool saysMore = result.outcome.statusText.find(detail) == std::string::npos;
    if (!detail.empty() && saysMore && result.outcome.kind != UpdateOutcomeKind::Success) {
        lines += Prefix(view) + detail + "\n";
    }
    if (!result.note.empty()) lines += Prefix(view) + result.note + "\n";
    if (mode_ == OutputMode::Plain) {
        writer_.Write(lines);
    } else if (!lines.empty()) {
        // Above the live block: clear it, write, and let the next redraw put it back.
        writer_.Write((drawnLines_ > 0 ? "\x1b[" + std::to_string(drawnLines_) + "A\r\x1b[J" : std::string()) + lines);
        // The block is off the screen now; a count left standing would make the next redraw climb
        // over the lines just written.
        drawnLines_ = 0;
    }
}

void StationDisplay::Message(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == OutputMode::Json) {
        std::fputs((line + "\n").c_str(), err_);
        std::fflush(err_);
        return;
    }
    if (mode_ == OutputMode::Live && drawnLines_ > 0) {
        writer_.Write("\x1b[" + std::to_string(drawnLines_) + "A\r\x1b[J");
        drawnLines_ = 0;
        // No slot changed, but Redraw does nothing unless this is set, and the block would stay
        // erased.
        dirty_ = true;
    }
    writer_.Write(line + "\n");
}

// The caller must hold mutex_ and must write the returned text, since drawnLines_ already counts
// it as drawn.
std::string StationDisplay::BlockLocked(const StationTotals& totals)
{
    std::string text = drawnLines_ > 0 ? "\x1b[" + std::to_string(drawnLines_) + "A" : std::string();
    size_t lines = 0;
    for (const auto& [number, view] : slots_) {
        // Overwrites the old row and clears the rest of it, so a short state leaves no tail of a
        // longer one. Slots are never removed from the map, so the block never shrinks and leaves
        // no old row below it.
        text += "\r" + FormatStationLine(view) + "\x1b[K\n";
        ++lines;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", totals.PerHour());
    text += "\rProgrammed " + std::to_string(totals.programmed) + ", failed " + std::to_string(totals.failed) +
            ", " + rate + " per hour - Ctrl-C ends the station\x1b[K\n";
    drawnLines_ = lines + 1;
    return text;
}

void StationDisplay::Redraw(const StationTotals& totals)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Passing time alone does not set dirty_, so the hourly rate stands still until an update, a
    // result or a message does.
    if (mode_ != OutputMode::Live || !dirty_) return;
    // Not replaceable: each block moves the cursor up by the lines of the one before.
    writer_.Write(BlockLocked(totals));
    dirty_ = false;
}

void StationDisplay::Summary(const std::vector<StationSlotView>& slots, const StationTotals& totals, int exitCode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == OutputMode::Json) {
        writer_.Write(StationSummaryJson(slots, totals, exitCode) + "\n");
    } else {
        // The live block stays as it was last drawn (the interrupt's own
        // message may stand below it); the table has every slot's end.
        writer_.Write("\n" + FormatStationSummary(slots, totals));
    }
    writer_.Drain();
}

void StationDisplay::Drain()
{
    // Takes no lock, since it touches only the writer and not the slots or the line count.
    writer_.Drain();
}

}  // namespace norvane
